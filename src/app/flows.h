// Operations of the application flows that the UI callbacks and the
// navigation reach. Each runs on the UI thread with the state alive.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ravu::desktop {

class AppState;
class WindowPort;
struct Country;
struct CountryDto;
struct Release;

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
// Writes UiState `logged_in`.
void set_workspace_flag(AppState &app, bool on);

// Account number, log-out and account deletion.
// Shows the grouped account number, or the dashes of no number.
void push_account_ui(AppState &app);
void copy_account_number(AppState &app);
void logout(AppState &app);
void delete_account(AppState &app);
// The shared end of log-out and deletion: nothing of the account stays.
void logout_to_welcome(AppState &app);

// Regions, flags and subscription.
void select_region_by_id(AppState &app, std::int64_t id);
void open_link(AppState &app, const QString &link);
void update_subscription_texts(AppState &app);
void update_region_texts(AppState &app);
void build_region_lists(AppState &app);
void update_add_rule_enabled(AppState &app);
void load_countries(AppState &app);
void load_subscription(AppState &app);
void apply_country_list(AppState &app, const std::vector<CountryDto> &list);
void update_selected_region_id(AppState &app);
void open_account_page(AppState &app);
// Asks for one flag icon: from the icon cache, else downloaded.
void request_flag_icon(AppState &app, const std::string &url);

// Self-update.
void set_update_banner(AppState &app, const Release &release);
void check_update_launcher(AppState &app);
void start_update_download(AppState &app, const Release &release);
// Whether a release's version is newer than the running program's own.
bool is_newer_version(const std::string &version);

// Connection control.
void toggle_connection(AppState &app);
void on_connect_clicked(AppState &app);
void disconnect_tunnel(AppState &app);
// The core's state events.
void set_connection_state(AppState &app, const std::string &state);
void schedule_reconnect(AppState &app);
// A reconnect (reload set) to the region just chosen; a failure puts
// `previous` back as the selected region.
void start_region_switch(AppState &app, std::int64_t region_id, const std::optional<Country> &previous);

// Routing rules.
void set_routing_mode(AppState &app, const QString &mode);
void switch_routing_tab(AppState &app, const QString &tab);
void add_rule(AppState &app);
void add_service_rule(AppState &app);
void ask_remove_rule(AppState &app, bool is_app, const QString &key);
void confirm_remove_rule(AppState &app);
void set_routing_search(AppState &app, const QString &text);
void routing_texts_ui(AppState &app);
// The routing mode and the rule-count summary.
void routing_mode_ui(AppState &app);
// Asks the core to refresh the rule sets of the stored sites' services.
void request_geo_update(AppState &app);
// Completion of the core's "geo_update": an update reconnects.
void on_geo_update_reply(AppState &app, const nlohmann::json &result, const std::string &error);

// Application list for routing.
void open_routing_page(AppState &app);
// Opens or closes the add-rule panel.
void start_app_scan(AppState &app, bool open);
void toggle_app_choice(AppState &app, int row);
void routing_lists_ui(AppState &app);
// Completion of the core's "scan_apps".
void on_apps_scanned(AppState &app, const nlohmann::json &result, const std::string &error);

}  // namespace ravu::desktop
