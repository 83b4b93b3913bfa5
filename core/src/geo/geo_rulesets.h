// The geo rule-set files under "<data dir>/geo".
#pragma once

#include <string>
#include <vector>

namespace ravu::core {

// Refreshes missing and stale rule-set files; true when a file was replaced.
bool geo_update(const std::vector<std::string>& services);

}  // namespace ravu::core
