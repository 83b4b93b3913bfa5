// A server's share link (VLESS, Hysteria2, Hysteria, naive) turned into the
// engine's proxy outbound.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ravu::core {

struct OutboundResult {
  nlohmann::json outbound;  // an object with "tag" "proxy" when ok()
  std::string error;        // the Russian link error text otherwise
  bool ok() const { return error.empty(); }
};

// Stateless; reads RAVU_NO_UOT for naive links that ask for UDP over TCP.
// A refused link never yields a partial object.
OutboundResult outbound_from_link(std::string_view link);

// Whole-text address tests (dotted-decimal IPv4 without leading zeros;
// RFC 4291 IPv6 text without brackets, zone or prefix).
bool is_ipv4_text(std::string_view text);
bool is_ipv6_text(std::string_view text);
inline bool is_ip_text(std::string_view text) { return is_ipv4_text(text) || is_ipv6_text(text); }

}  // namespace ravu::core
