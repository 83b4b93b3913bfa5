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

}  // namespace ravu::core
