#include "app/app_state.h"
#include "app/flows.h"

namespace ravu::desktop {

void start_app_scan(AppState &app, bool open) {
  auto ui = app.ui_window();
  if (!ui) return;
  UiState &state = ui->state();
  state.write_add_panel_open(open);
  if (open) {
    if (state.routing_tab() == QLatin1String("apps")) {
      if (app.apps_scanned) {
        routing_lists_ui(app);
      } else {
        state.write_apps_scanning(true);
        std::weak_ptr<AppState> weak = app.weak_from_this();
        app.core->send_request("scan_apps", nullptr, [weak](const nlohmann::json &result, const std::string &error) {
          with_app(weak, [&](AppState &a) { on_apps_scanned(a, result, error); });
        });
      }
    }
  } else {
    state.write_routing_search(QString());
    app.chosen_app_paths.clear();
    routing_lists_ui(app);
  }
  update_add_rule_enabled(app);
}

}  // namespace ravu::desktop
