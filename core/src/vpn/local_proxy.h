#pragma once

#include <optional>
#include <string>

namespace ravu::core {

// The authority ("127.0.0.1:3128") of the first proxy variable that points
// at this machine, or nothing.
std::optional<std::string> detect_local_proxy();

}  // namespace ravu::core
