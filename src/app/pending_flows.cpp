// Flows whose own parts are not in the program yet: reached by their final
// names and doing nothing until they arrive. Each arrival removes its lines here.
#include "app/flows.h"

#include <nlohmann/json.hpp>

#include "app/app_state.h"

namespace ravu::desktop {


void set_routing_mode(AppState &, const QString &) {}
void switch_routing_tab(AppState &, const QString &) {}
void add_rule(AppState &) {}
void add_service_rule(AppState &) {}
void ask_remove_rule(AppState &, bool, const QString &) {}
void confirm_remove_rule(AppState &) {}
void set_routing_search(AppState &, const QString &) {}
void routing_texts_ui(AppState &) {}
void routing_mode_ui(AppState &) {}
// Until the catalogue look-up arrives: the built-in rule sets only.
void request_geo_update(AppState &app) {
  std::weak_ptr<AppState> weak = app.weak_from_this();
  app.core->send_request("geo_update", {{"services", nlohmann::json::array()}},
                         [weak](const nlohmann::json &result, const std::string &error) {
                           if (!error.empty() || !result.is_object()) return;
                           auto updated = result.find("updated");
                           if (updated != result.end() && updated->is_boolean() && updated->get<bool>())
                             with_app(weak, schedule_reconnect);
                         });
}

void open_routing_page(AppState &) {}
void toggle_app_choice(AppState &, int) {}
void routing_lists_ui(AppState &) {}
void on_apps_scanned(AppState &, const nlohmann::json &, const std::string &) {}

}  // namespace ravu::desktop
