// Operations of the application flows that the UI callbacks and the
// navigation reach. Each runs on the UI thread with the state alive.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ravu::desktop {

class AppState;
class WindowPort;

// Window presentation and background mode.
void window_drag_start(WindowPort &window);
void window_drag_move(WindowPort &window, double pointer_x, double pointer_y, double press_x, double press_y);
void minimize_window(AppState &app);
void close_window(AppState &app);
void install_update(AppState &app);

// Sign-up, login and payment country.
void new_user(AppState &app);
void login(AppState &app);
void register_with_invite(AppState &app);
void enter_workspace(AppState &app);
void confirm_billing_country(AppState &app, WindowPort &window);

// Account number, log-out and account deletion.
void copy_account_number(AppState &app);
void logout(AppState &app);
void delete_account(AppState &app);

// Regions, flags and subscription.
void select_region_by_id(AppState &app, std::int64_t id);
void open_link(AppState &app, const QString &link);
void update_subscription_texts(AppState &app);
void update_region_texts(AppState &app);
void build_region_lists(AppState &app);
void update_add_rule_enabled(AppState &app);

// Connection control.
void toggle_connection(AppState &app);

// Routing rules.
void set_routing_mode(AppState &app, const QString &mode);
void switch_routing_tab(AppState &app, const QString &tab);
void add_rule(AppState &app);
void add_service_rule(AppState &app);
void ask_remove_rule(AppState &app, bool is_app, const QString &key);
void confirm_remove_rule(AppState &app);
void set_routing_search(AppState &app, const QString &text);
void routing_texts_ui(AppState &app);

// Application list for routing.
void open_routing_page(AppState &app);
// Opens or closes the add-rule panel.
void start_app_scan(AppState &app, bool open);
void toggle_app_choice(AppState &app, int row);
void routing_lists_ui(AppState &app);
// Completion of the core's "scan_apps".
void on_apps_scanned(AppState &app, const nlohmann::json &result, const std::string &error);

}  // namespace ravu::desktop
