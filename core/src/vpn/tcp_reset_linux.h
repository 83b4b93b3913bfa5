// Destroying the TCP connections of the applications a routing plan covers
// (sock_diag SOCK_DESTROY), so that they reconnect under the new routing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vpn/routing_plan.h"

namespace ravu::core {

struct TcpConnection {
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;
  std::array<std::uint8_t, 16> local_addr{};   // IPv4 uses the first 4 bytes
  std::array<std::uint8_t, 16> remote_addr{};
  bool is_v6 = false;
};

// Destroys the connections of every running process chosen by the plan's
// process_names, process_paths and app_dirs; logs the count when above 0.
// Never fails; safe to run on several threads at once.
void reset_app_connections(const RoutingPlan& plan);

// reset_app_connections, answering how many connections it destroyed.
std::size_t reset_plan_connections(const RoutingPlan& plan);

// Process ids (never our own) whose /proc/<pid>/exe the plan chooses.
std::vector<std::uint32_t> choose_plan_processes(const RoutingPlan& plan);

// Whether one exe link text is chosen by the plan's three lists.
bool plan_chooses_exe(const RoutingPlan& plan, std::string_view exe);

// Connections of a /proc/net/tcp or tcp6 table in a reset state whose inode
// is in `inodes`.
std::vector<TcpConnection> read_tcp_table(const std::string& path, bool is_v6,
                                          const std::set<std::string>& inodes);

// One address column ("0100007F:1F90"): the address bytes and the port.
std::optional<std::pair<std::array<std::uint8_t, 16>, std::uint16_t>> parse_hex_endpoint(
    std::string_view text, bool is_v6);

// The 72-byte SOCK_DESTROY request for one connection.
std::array<std::uint8_t, 72> sock_destroy_request(const TcpConnection& connection);

// Sends one SOCK_DESTROY per connection over one sock_diag socket; each
// reply wait is limited to 3 s. Returns how many were destroyed.
std::size_t destroy_tcp_connections(const std::vector<TcpConnection>& connections);

}  // namespace ravu::core
