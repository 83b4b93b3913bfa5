// The engine's complete configuration document, "vpn_config.json".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vpn/routing_plan.h"

namespace ravu::core {

struct EngineConfigResult {
  std::string text;   // the compact document that was written, when ok()
  std::string error;  // the I/O error otherwise
  bool ok() const { return error.empty(); }
};

// Builds the whole document and writes it to `config_path` (mode 0600,
// through "<config_path>.tmp"). The geo rule sets are looked for in "geo"
// and the engine cache goes to "vpn_cache.db", both beside `config_path`.
//   outbound:    from outbound_from_link, possibly with `server` replaced
//                by the pre-resolved address
//   secret/port: the control API's bearer secret and port
//   resolver:    the pinned bypass resolver (IPv4 text), empty for none
//   engine_path: the engine executable (its directory is searched for the
//                naive outbound's helper library); nullopt when unknown
EngineConfigResult build_engine_config(const nlohmann::json& outbound, const RoutingPlan& plan,
                                       const std::string& secret, std::uint16_t port,
                                       const std::string& resolver,
                                       const std::string& config_path,
                                       const std::optional<std::string>& engine_path);

// The same document without touching the data directory's files (the
// rule-set and helper-library tests still read the file system).
nlohmann::json engine_config_document(const nlohmann::json& outbound, const RoutingPlan& plan,
                                      const std::string& secret, std::uint16_t port,
                                      const std::string& resolver,
                                      const std::string& config_path,
                                      const std::optional<std::string>& engine_path);

// config_dir() joined with "vpn_config.json".
std::string engine_config_path();

// A backslash before each of $()*+.?[\]^{|}.
std::string regex_escape(std::string_view text);
nlohmann::json json_string_array(const std::vector<std::string>& texts);
nlohmann::json json_string(std::string_view text);

}  // namespace ravu::core
