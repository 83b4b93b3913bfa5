// The core's log: "HH:MM:SS message\n" lines on standard error, one write
// per line under one lock. The message starts with its source tag.
#pragma once

#include <string_view>

namespace ravu::core {

void write_log_line(std::string_view message);
void log_vpn(std::string_view message);   // "[vpn] " + message
void log_geo(std::string_view message);   // "[geo] " + message
void log_core();                          // the fixed shutdown time-out line

}  // namespace ravu::core
