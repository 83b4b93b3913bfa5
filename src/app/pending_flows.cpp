// Flows whose own parts are not in the program yet: reached by their final
// names and doing nothing until they arrive. Each arrival removes its lines here.
#include "app/flows.h"

#include <nlohmann/json.hpp>

namespace ravu::desktop {

void window_drag_start(WindowPort &) {}
void window_drag_move(WindowPort &, double, double, double, double) {}
void minimize_window(AppState &) {}
void close_window(AppState &) {}
void install_update(AppState &) {}

void new_user(AppState &) {}
void login(AppState &) {}
void register_with_invite(AppState &) {}
void enter_workspace(AppState &) {}
void confirm_billing_country(AppState &, WindowPort &) {}

void push_account_ui(AppState &) {}
void copy_account_number(AppState &) {}
void logout(AppState &) {}
void delete_account(AppState &) {}

void set_update_banner(AppState &, const Release &) {}
void check_update_launcher(AppState &) {}
void start_update_download(AppState &, const Release &) {}

void set_routing_mode(AppState &, const QString &) {}
void switch_routing_tab(AppState &, const QString &) {}
void add_rule(AppState &) {}
void add_service_rule(AppState &) {}
void ask_remove_rule(AppState &, bool, const QString &) {}
void confirm_remove_rule(AppState &) {}
void set_routing_search(AppState &, const QString &) {}
void routing_texts_ui(AppState &) {}
void routing_mode_ui(AppState &) {}

void open_routing_page(AppState &) {}
void toggle_app_choice(AppState &, int) {}
void routing_lists_ui(AppState &) {}
void on_apps_scanned(AppState &, const nlohmann::json &, const std::string &) {}

}  // namespace ravu::desktop
