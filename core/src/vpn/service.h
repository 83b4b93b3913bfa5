// The tunnel state shared by the request workers and the tunnel service
// thread. Only the service thread starts, reloads or stops the engine.
#pragma once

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

// Queues the command and blocks until the service thread answers it.
TunnelAnswer vpn_control(const std::shared_ptr<ServiceState>& state, VpnCommandCode code,
                         std::string link, RoutingPlan plan);

// True while an engine runs (read under the state lock).
bool tunnel_is_connected(ServiceState& state);

// The "traffic" result: {"down":..,"ok":..,"up":..}.
nlohmann::json traffic_totals(ServiceState& state);

bool is_permission_error(std::string_view message);
bool is_adapter_busy_error(std::string_view message);

}  // namespace ravu::core
