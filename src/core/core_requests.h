// The requests the desktop program assembles for the core itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/core_client.h"
#include "store/records.h"

namespace ravu::desktop {

// The params of "connect": {apps, link, mode, reload, sites}; `sites` is the
// effective site list (with "preset:all_ru" when the preset is on).
nlohmann::json connect_params(const std::string& link, const std::string& mode,
                              const std::vector<RoutingApp>& apps, const std::vector<std::string>& sites,
                              bool reload);

// Sends "connect" with connect_params(...).
void build_connect_params(CoreClient& client, const std::string& link, const std::string& mode,
                          std::vector<RoutingApp> apps, std::vector<std::string> sites, bool reload,
                          CoreCompletion on_result);

// The rule-set names of the catalogue services named in `sites`, first
// occurrence kept. `rule_sets_of` answers a site text with the rule sets of
// the service it names, or nothing.
std::vector<std::string> geo_services_for_sites(
    const std::vector<std::string>& sites,
    const std::function<std::optional<std::vector<std::string>>(const std::string&)>& rule_sets_of);

// Sends "geo_update" with {services}; `on_updated` runs when the reply says
// a rule set was replaced.
void request_geo_update(CoreClient& client, std::vector<std::string> services,
                        std::function<void()> on_updated);

}  // namespace ravu::desktop
