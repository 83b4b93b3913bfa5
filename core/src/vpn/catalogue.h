// The built-in service catalogue, parsed once per process on first use.
#pragma once

#include <vector>

#include "ravu/service_catalogue.h"

namespace ravu::core {

// The shared read-only list (empty when the embedded document cannot be
// read). Safe to call from several threads; only the first call parses.
const std::vector<Service>& service_catalogue();

}  // namespace ravu::core
