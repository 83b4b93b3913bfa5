// The tunnel state shared by the request workers and the tunnel service
// thread. Only the service thread starts, reloads or stops the engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "vpn/routing_plan.h"

namespace ravu::core {

struct ServiceState;

using StateCallback = std::function<void(std::uint8_t code, const std::string& message)>;
using NeedRestartCallback = std::function<void()>;

enum class VpnCommandCode : std::uint8_t { BringUp = 0, Reload = 1, Stop = 2 };

struct ConnectError {
  std::string stage;
  std::string message;
};

struct TunnelAnswer {
  enum class Kind { Success, Superseded, Failure } kind = Kind::Success;
  ConnectError error;
};

std::shared_ptr<ServiceState> make_service_state(StateCallback on_state,
                                                 NeedRestartCallback on_need_restart);

// Tunnel commands reach the queue in the order of their tickets: a command
// whose ticket is older than one already queued is answered superseded at
// once, however late its worker gets here. The request loop draws a ticket
// per tunnel line as it reads it; the core's teardown takes the final one.
std::uint64_t draw_command_ticket(ServiceState& state);
inline constexpr std::uint64_t kFinalTicket = UINT64_MAX;

// Queues the command and blocks until the service thread answers it.
TunnelAnswer vpn_control(const std::shared_ptr<ServiceState>& state, std::uint64_t ticket,
                         VpnCommandCode code, std::string link, RoutingPlan plan);
// The same with a ticket drawn now.
TunnelAnswer vpn_control(const std::shared_ptr<ServiceState>& state, VpnCommandCode code,
                         std::string link, RoutingPlan plan);

// The moment by which the core's teardown must be done: an engine stop then
// waits only until shortly before it, so that the kill still fits.
void set_teardown_deadline(ServiceState& state, std::chrono::steady_clock::time_point deadline);
// Kills every engine process still running and waits briefly for them to
// end; for a teardown that did not finish in time.
void kill_remaining_engines(ServiceState& state);

// True while an engine runs (read under the state lock).
bool tunnel_is_connected(ServiceState& state);

// The "traffic" result: {"down":..,"ok":..,"up":..}.
nlohmann::json traffic_totals(ServiceState& state);

bool is_permission_error(std::string_view message);
bool is_adapter_busy_error(std::string_view message);

}  // namespace ravu::core
