/*
 * Runs tunnel commands on one detached service thread that drains the command queue kept in
 * ServiceState. A caller of vpn_control pushes a command with a promise under the state lock,
 * starts the thread if none runs, and blocks on the future. On each pass the thread takes every
 * queued command, answers all but the newest as superseded, and runs the newest as a stop, a live
 * reload or a full bring-up. When the queue is found empty it clears service_running under the
 * same lock and ends, so the next vpn_control starts a fresh thread.
 */
#include "vpn/service.h"

#include <system_error>
#include <thread>
#include <vector>

#include "log.h"
#include "ravu/build_settings.h"
#include "vpn/engine_config.h"
#include "vpn/share_link.h"
#include "vpn/dns.h"
#include "vpn/sysdns.h"
#include "vpn/tcp_reset_linux.h"
#include "vpn/service_state.h"


namespace ravu::core {
namespace {

constexpr std::string_view kRestoredText = "✅ Настройки сети успешно восстановлены.";

// Stops the engine first, then runs the orphan clean-up, and only then reports state code 0 with
// the restored text; the default answer is Success.
TunnelAnswer run_stop(ServiceState& state) {
  log_vpn("⏳ Полная остановка VPN и очистка системных маршрутов...");
  stop_engine(state);
  clean_up_orphans(state);
  state.on_state(0, std::string(kRestoredText));
  log_vpn(kRestoredText);
  return {};
}

// The new configuration for the running engine; whatever cannot be done in
// place ends as a full bring-up.
TunnelAnswer run_live_reload(const std::shared_ptr<ServiceState>& state, VpnCommand& command) {
  // The run values are copied under the lock so that the slow steps below (resolver lookup, link
  // parsing, pre-resolve, config write) run without holding it.
  bool engine_present;
  std::string secret, pinned;
  std::uint16_t port;
  {
    std::lock_guard lk(state->lock);
    engine_present = state->engine.has_value();
    secret = state->run_secret;
    port = state->run_port;
    pinned = state->run_pinned_resolver;
  }
  // Without an engine, a control port or a secret there is nothing to reload in place.
  if (!engine_present || port == 0 || secret.empty()) return bring_up_tunnel(state, command);

  reset_app_connections(command.plan);
  // The pinned resolver is kept unless it is no longer listed; only then is a new one pinned.
  if (!pinned_resolver_listed(pinned)) {
    log_vpn("закреплённый резолвер пропал из системы — ищем заново");
    pinned = pin_bypass_resolver();
  }
  OutboundResult link = outbound_from_link(command.link);
  if (!link.ok())
    return {TunnelAnswer::Kind::Failure, report_connect_failure(*state, "", "", link.error)};
  preresolve_server(link.outbound);
  // Checked after the slow steps: a newer command in the queue makes this reload pointless, and
  // the service loop runs that command next.
  if (state->newer_command_waits()) return {TunnelAnswer::Kind::Superseded, {}};

  std::string config_path = engine_config_path();
  EngineConfigResult written = build_engine_config(link.outbound, command.plan, secret, port,
                                                   pinned, config_path, engine_path_of(*state));
  if (!written.ok())
    return {TunnelAnswer::Kind::Failure,
            report_connect_failure(*state, kConfigErrorPrefix, "", written.error)};

  ConnectError failure;
  {
    std::unique_lock lk(state->lock);
    // The engine may have gone since the snapshot was taken; then a full bring-up applies the new
    // configuration.
    if (!state->engine) {
      lk.unlock();
      return bring_up_tunnel(state, command);
    }
    // A path that is not UTF-8 cannot be named in the command; the engine
    // then gets the configuration through a fresh start.
    std::optional<std::string> line = reload_command_line(config_path);
    if (!line || !state->engine->write_stdin(*line)) {
      failure = {"reload", "движок не принял команду"};
    } else {
      // The wait for the engine's report is bounded by the reload_report_wait setting.
      std::optional<StartReport> report =
          read_start_report(state->engine->reports(), state->settings.timings.reload_report_wait);
      if (!report)
        failure = {"reload", "движок не отчитался о перезагрузке"};
      else if (!report->ok)
        failure = {report->kind.empty() ? "reload" : report->kind, report->error};
      else
        failure = {};
    }
    // Success means an empty stage and an empty message; the engine keeps running and state code 2
    // is reported.
    if (failure.stage.empty() && failure.message.empty()) {
      lk.unlock();
      log_vpn("конфиг заменён на живом туннеле, разрыва не было");
      state->on_state(2, std::string(kTunnelUpText));
      log_vpn(kTunnelUpText);
      return {};
    }
  }
  // The engine is stopped and cleanup_pending is set again before the full bring-up.
  log_vpn("замена конфига не удалась (" + failure.message + ") — поднимаем туннель заново");
  stop_engine(*state);
  state->cleanup_pending.store(true);
  return bring_up_tunnel(state, command);
}

// The code is compared as a raw byte, so BringUp and any unknown value both take the bring-up
// path.
TunnelAnswer run_command(const std::shared_ptr<ServiceState>& state, VpnCommand& command) {
  switch (command.code) {
    case static_cast<std::uint8_t>(VpnCommandCode::Stop): return run_stop(*state);
    case static_cast<std::uint8_t>(VpnCommandCode::Reload): return run_live_reload(state, command);
    default: return bring_up_tunnel(state, command);
  }
}

// set_value throws future_error when the promise is already satisfied or has no shared state; it
// is swallowed so that it cannot end the service thread.
void answer(VpnCommand& command, TunnelAnswer value) {
  try {
    command.reply.set_value(std::move(value));
  } catch (const std::future_error&) {
  }
}

void run_vpn_service(std::shared_ptr<ServiceState> state) {
  for (;;) {
    std::vector<VpnCommand> taken;
    {
      std::lock_guard lk(state->lock);
      // service_running is cleared under the lock that vpn_control holds while pushing, so a
      // command pushed after this check always finds it false and starts a new thread.
      if (state->commands.empty()) {
        state->service_running = false;
        return;
      }
      for (auto& c : state->commands) taken.push_back(std::move(c));
      state->commands.clear();
    }
    // With three queued commands the first two are answered Superseded and only the third runs.
    for (std::size_t i = 0; i + 1 < taken.size(); ++i)
      answer(taken[i], {TunnelAnswer::Kind::Superseded, {}});
    VpnCommand& newest = taken.back();
    answer(newest, run_command(state, newest));
  }
}

}  // namespace

TunnelSettings default_tunnel_settings() {
  TunnelSettings settings;
  settings.probe_address = build::kTunnelProbeAddress;
  return settings;
}

std::shared_ptr<ServiceState> make_service_state(StateCallback on_state,
                                                 NeedRestartCallback on_need_restart,
                                                 TunnelSettings settings) {
  auto state = std::make_shared<ServiceState>();
  state->on_state = std::move(on_state);
  state->on_need_restart = std::move(on_need_restart);
  state->settings = std::move(settings);
  return state;
}

std::shared_ptr<ServiceState> make_service_state(StateCallback on_state,
                                                 NeedRestartCallback on_need_restart) {
  return make_service_state(std::move(on_state), std::move(on_need_restart),
                            default_tunnel_settings());
}

bool tunnel_is_connected(ServiceState& state) {
  std::lock_guard lk(state.lock);
  return state.engine.has_value();
}

// fetch_add returns the previous value, so tickets start at 1 and each call gets a larger one than
// the call before.
std::uint64_t draw_command_ticket(ServiceState& state) { return state.next_ticket.fetch_add(1); }

// A ticket equal to newest_ticket is still accepted; only a strictly older one is refused.
TunnelAnswer vpn_control(const std::shared_ptr<ServiceState>& state, std::uint64_t ticket,
                         VpnCommandCode code, std::string link, RoutingPlan plan) {
  VpnCommand command;
  std::future<TunnelAnswer> reply = command.reply.get_future();
  command.link = std::move(link);
  command.plan = std::move(plan);
  command.code = static_cast<std::uint8_t>(code);
  {
    std::lock_guard lk(state->lock);
    // A command read after this one is queued or has run already: this one
    // would only undo it.
    if (ticket < state->newest_ticket) return {TunnelAnswer::Kind::Superseded, {}};
    state->commands.push_back(std::move(command));
    // The flag is set only after the thread was created, so a failed start leaves no running flag
    // with no thread behind it.
    if (!state->service_running) {
      try {
        std::thread([state] { run_vpn_service(state); }).detach();
      } catch (const std::system_error&) {
        // Nobody would ever answer: take the command back and fail the request.
        state->commands.pop_back();
        throw;
      }
      state->service_running = true;
    }
    state->newest_ticket = ticket;
  }
  try {
    // future_error, for example a promise destroyed unanswered, is reported as Superseded.
    return reply.get();
  } catch (const std::future_error&) {
    return {TunnelAnswer::Kind::Superseded, {}};
  }
}

// A ticket drawn here is newer than every ticket drawn before, so this command can only be refused
// if a later one got there first.
TunnelAnswer vpn_control(const std::shared_ptr<ServiceState>& state, VpnCommandCode code,
                         std::string link, RoutingPlan plan) {
  return vpn_control(state, draw_command_ticket(*state), code, std::move(link), std::move(plan));
}

void set_teardown_deadline(ServiceState& state, std::chrono::steady_clock::time_point deadline) {
  state.teardown_deadline.store(deadline);
}

}  // namespace ravu::core
