#include "core/core_requests.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/flows.h"
#include "ravu/service_catalogue.h"
#include "store/routing.h"

namespace ravu::desktop {

nlohmann::json connect_params(const std::string& link, const std::string& mode,
                              const std::vector<RoutingApp>& apps, const std::vector<std::string>& sites,
                              bool reload) {
  nlohmann::json app_list = nlohmann::json::array();
  for (const auto& app : apps) app_list.push_back({{"exe_path", app.exe_path}, {"name", app.name}});
  return {{"apps", std::move(app_list)}, {"link", link}, {"mode", mode}, {"reload", reload}, {"sites", sites}};
}

void build_connect_params(CoreClient& client, const std::string& link, const std::string& mode,
                          std::vector<RoutingApp> apps, std::vector<std::string> sites, bool reload,
                          CoreCompletion on_result) {
  client.send_core_request("connect", connect_params(link, mode, apps, sites, reload), std::move(on_result));
}

std::vector<std::string> geo_services_for_sites(const std::vector<std::string>& sites) {
  std::vector<std::string> names;
  for (const auto& site : sites) {
    const Service* service = find_service(site);
    if (!service) continue;
    for (const auto& name : service->rule_sets)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

void request_geo_update(AppState& app) {
  std::vector<std::string> services = geo_services_for_sites(effective_sites(app.routing));
  std::weak_ptr<AppState> weak = app.weak_from_this();
  app.core->send_request("geo_update", {{"services", std::move(services)}},
                         [weak](const nlohmann::json& result, const std::string& error) {
                           with_app(weak, [&](AppState& a) { on_geo_update_reply(a, result, error); });
                         });
}

}  // namespace ravu::desktop
