// The tunnel state behind `ServiceState`, for the code of the tunnel
// service: bring-up, engine control, supervision and the orphan clean-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vpn/engine.h"
#include "vpn/routing_plan.h"
#include "vpn/service.h"
#include "vpn/tunnel_settings.h"

namespace ravu::core {

// Set once by the stop or the exit watcher; every thread of the run ends on it.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class ControlClient;

struct ControlApi {
  std::string secret;
  std::shared_ptr<ControlClient> client;
  std::uint16_t port = 0;
};

struct VpnCommand {
  std::promise<TunnelAnswer> reply;
  std::string link;
  RoutingPlan plan;
  std::uint8_t code = 0;
};

struct ServiceState {
  StateCallback on_state;
  NeedRestartCallback on_need_restart;
  TunnelSettings settings;

  std::mutex lock;  // guards the fields below up to the atomics
  std::optional<EngineHandle> engine;
  std::deque<VpnCommand> commands;
  std::string run_secret;
  std::string run_pinned_resolver;
  std::optional<ControlApi> control_api;
  CancelFlag cancel_flag;
  std::uint64_t run_generation = 0;
  std::uint16_t run_port = 0;
  bool service_running = false;
  std::uint64_t newest_ticket = 0;  // the newest ticket that reached the queue

  std::atomic<std::uint64_t> next_generation{1};
  std::atomic<bool> cleanup_pending{true};
  std::atomic<std::uint64_t> next_ticket{1};
  // Zero until the core's teardown begins.
  std::atomic<std::chrono::steady_clock::time_point> teardown_deadline{};

  // True when a newer command waits in the queue.
  bool newer_command_waits() {
    std::lock_guard lk(lock);
    return !commands.empty();
  }
};

std::shared_ptr<ServiceState> make_service_state(StateCallback on_state,
                                                 NeedRestartCallback on_need_restart,
                                                 TunnelSettings settings);

TunnelAnswer bring_up_tunnel(const std::shared_ptr<ServiceState>& state, VpnCommand& command);
ConnectError report_connect_failure(ServiceState& state, std::string_view prefix,
                                    std::string stage, std::string message);

// 32 bytes of the system's random source as 64 lower-case hex digits;
// nothing when neither getrandom nor the kernel's random device delivers.
std::optional<std::string> draw_control_secret();
// 9787 when a listener can take it, else a port the system assigns.
std::uint16_t choose_control_port();
// The user's text for a permission failure, with the hint for `exe_path`
// (nothing: the path could not be read).
std::string permission_diagnosis(const std::optional<std::string>& exe_path);
std::optional<std::string> own_executable_path();
// The orphan clean-up for the engine this state runs.
void clean_up_orphans(ServiceState& state);

inline constexpr std::string_view kTunnelUpText = "✅ Новый туннель [Sing-box] успешно поднят.";
inline constexpr std::string_view kConfigErrorPrefix = "Ошибка генерации конфига: ";

}  // namespace ravu::core
