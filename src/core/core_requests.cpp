#include "core/core_requests.h"

#include <algorithm>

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

std::vector<std::string> geo_services_for_sites(
    const std::vector<std::string>& sites,
    const std::function<std::optional<std::vector<std::string>>(const std::string&)>& rule_sets_of) {
  std::vector<std::string> names;
  for (const auto& site : sites) {
    auto sets = rule_sets_of(site);
    if (!sets) continue;
    for (const auto& name : *sets)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

void request_geo_update(CoreClient& client, std::vector<std::string> services,
                        std::function<void()> on_updated) {
  client.send_core_request(
      "geo_update", {{"services", std::move(services)}},
      [on_updated = std::move(on_updated)](const nlohmann::json& result, const std::string& error) {
        if (!error.empty() || !result.is_object()) return;
        auto updated = result.find("updated");
        if (updated != result.end() && updated->is_boolean() && updated->get<bool>() && on_updated)
          on_updated();
      });
}

}  // namespace ravu::desktop
