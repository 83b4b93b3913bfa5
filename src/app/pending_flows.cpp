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

void select_region_by_id(AppState &, std::int64_t) {}
void open_link(AppState &, const QString &) {}
void update_subscription_texts(AppState &) {}
void update_region_texts(AppState &) {}
void build_region_lists(AppState &) {}
void update_add_rule_enabled(AppState &) {}
void load_countries(AppState &) {}
void load_subscription(AppState &) {}
void apply_country_list(AppState &, const std::vector<CountryDto> &) {}
void update_selected_region_id(AppState &) {}
void open_account_page(AppState &) {}
void request_flag_icon(AppState &, const std::string &) {}

void toggle_connection(AppState &) {}
void on_connect_clicked(AppState &) {}
void disconnect_tunnel(AppState &) {}
void set_connection_state(AppState &, const std::string &) {}
void schedule_reconnect(AppState &) {}
void start_region_switch(AppState &, std::int64_t, const std::optional<Country> &) {}

}  // namespace ravu::desktop
