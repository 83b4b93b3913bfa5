// routing.json: the routing mode and the chosen applications and sites.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "store/records.h"

namespace ravu::desktop {

// Writes routing.json (pretty, declaration order). Returns the error text;
// a failure is also logged.
std::string save_routing(const RoutingData& routing);
// Reads and repairs routing.json; never fails. A rejected file is kept as
// routing.json.bad and replaced by the defaults.
RoutingData load_routing();
// The repairs of load_routing on a record just read; true when the file must
// be rewritten.
bool repair_routing(RoutingData& routing);

// The list without "preset:all_ru", and whether it held one.
std::pair<std::vector<std::string>, bool> strip_preset(const std::vector<std::string>& sites);
// The site list that the current mode sends to the core.
std::vector<std::string> effective_sites(const RoutingData& routing);
// Stores an edited effective list back: the preset goes into the current
// mode's flag.
void set_effective_sites(RoutingData& routing, const std::vector<std::string>& sites);

}  // namespace ravu::desktop
