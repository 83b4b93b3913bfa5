// Whole-text address tests, as the engine reads addresses.
#pragma once

#include <string_view>

namespace ravu {

// Four decimal numbers 0..255 joined by "."; no leading zeros.
bool is_ipv4_text(std::string_view text);
// RFC 4291 text form: "::" compression, optional dotted IPv4 tail; no
// brackets, zone or prefix.
bool is_ipv6_text(std::string_view text);
inline bool is_ip_text(std::string_view text) { return is_ipv4_text(text) || is_ipv6_text(text); }

}  // namespace ravu
