#include "vpn/service.h"

#include <mutex>

#include "ravu/unicode.h"

namespace ravu::core {

// Placeholder until the tunnel service lands: every command fails at once.
struct ServiceState {
  StateCallback on_state;
  NeedRestartCallback on_need_restart;
  std::mutex lock;
};

std::shared_ptr<ServiceState> make_service_state(StateCallback on_state,
                                                 NeedRestartCallback on_need_restart) {
  auto state = std::make_shared<ServiceState>();
  state->on_state = std::move(on_state);
  state->on_need_restart = std::move(on_need_restart);
  return state;
}

TunnelAnswer vpn_control(const std::shared_ptr<ServiceState>&, VpnCommandCode code, std::string,
                         RoutingPlan) {
  if (code == VpnCommandCode::Stop) return {};
  return TunnelAnswer{TunnelAnswer::Kind::Failure, {"", "туннель не реализован"}};
}

bool tunnel_is_connected(ServiceState&) { return false; }

nlohmann::json traffic_totals(ServiceState&) {
  return {{"down", 0}, {"ok", false}, {"up", 0}};
}

bool is_permission_error(std::string_view message) {
  return unicode::ascii_icontains(message, "operation not permitted") ||
         unicode::ascii_icontains(message, "permission denied");
}

bool is_adapter_busy_error(std::string_view message) {
  return message.find("already exists") != std::string_view::npos;
}

}  // namespace ravu::core
