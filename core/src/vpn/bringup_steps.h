// Steps of the bring-up that belong to the host networking: what the
// tunnel service calls of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vpn/routing_plan.h"
#include "vpn/service_state.h"

namespace ravu::core {

// Host networking.
void reset_app_connections(const RoutingPlan& plan);
void cleanup_orphans(ServiceState& state);
std::vector<std::string> read_nameservers(const std::string& path);
std::vector<std::string> system_dns_servers();
std::vector<std::string> usable_resolver_ipv4s(std::vector<std::string> servers);
std::string pin_bypass_resolver();
void preresolve_server(nlohmann::json& outbound);
void revert_resolved_dns(std::string command_path, CancelFlag cancel);

}  // namespace ravu::core
