// Walking the process list in /proc.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ravu::core {

// A decimal number that fits in 32 bits unsigned (an optional leading "+",
// as an integer parse allows).
std::optional<std::uint32_t> parse_pid(std::string_view name);

// The target of a symbolic link, raw bytes; none when it cannot be read.
std::optional<std::string> read_link(const std::string& path);

// Calls `visit(pid)` for every process in /proc except our own; false when
// /proc cannot be listed.
bool for_each_other_process(const std::function<void(std::uint32_t pid)>& visit);

}  // namespace ravu::core
