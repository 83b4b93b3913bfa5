// The requests the desktop program assembles for the core itself.
#pragma once

#include <string>
#include <vector>

#include "core/core_client.h"
#include "store/records.h"

namespace ravu::desktop {

class AppState;

// The params of "connect": {apps, link, mode, reload, sites}; `sites` is the
// effective site list (with "preset:all_ru" when the preset is on).
nlohmann::json connect_params(const std::string& link, const std::string& mode,
                              const std::vector<RoutingApp>& apps, const std::vector<std::string>& sites,
                              bool reload);

// Sends "connect" with connect_params(...).
void build_connect_params(CoreClient& client, const std::string& link, const std::string& mode,
                          std::vector<RoutingApp> apps, std::vector<std::string> sites, bool reload,
                          CoreCompletion on_result);

// The rule-set names of the catalogue services named in `sites` (trimmed,
// any case, key or alias), first occurrence kept.
std::vector<std::string> geo_services_for_sites(const std::vector<std::string>& sites);

// Sends "geo_update" with the rule sets of the services named in the
// effective site list; the reply goes to `on_geo_update_reply`.
void request_geo_update(AppState& app);

}  // namespace ravu::desktop
