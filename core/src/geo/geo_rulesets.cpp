#include "geo/geo_rulesets.h"

namespace ravu::core {

// Placeholder until the rule-set refresh lands.
bool geo_update(const std::vector<std::string>&) { return false; }

}  // namespace ravu::core
