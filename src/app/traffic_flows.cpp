// While the tunnel is up: the periodic heartbeat, where the backend enforces
// its device limit, and the traffic growth reported as usage in whole MiB.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/connect_attempt.h"
#include "app/requests.h"

namespace ravu::desktop {

namespace {

constexpr std::int64_t kMiB = 1048576;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Wide enough for the sum of two 64-bit totals.
__extension__ typedef __int128 Wide;

// A JSON integer that fits in 64 signed bits, else 0.
std::int64_t total_of(const nlohmann::json &result, const char *key) {
  auto it = result.find(key);
  if (it == result.end()) return 0;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value <= std::uint64_t(kMax) ? std::int64_t(value) : 0;
  }
  return 0;
}

void on_usage_reported(AppState &app, const AccountStamp &stamp, std::int64_t mib, const ApiResult<Done> &result) {
  app.usage_in_flight = false;
  if (!result.ok() || !is_current_account(app, stamp)) return;
  app.pending_usage_bytes = std::max<std::int64_t>(0, app.pending_usage_bytes - mib * kMiB);
}

void report_pending_usage(AppState &app, const std::string &code, const std::string &device_id) {
  // One report at a time: bytes counted meanwhile wait for the next tick, so
  // that none are reported twice.
  if (app.usage_in_flight || app.pending_usage_bytes < kMiB) return;
  const std::int64_t mib = app.pending_usage_bytes / kMiB;
  const bool premium = app.selected_country && app.selected_country->is_premium;
  const std::int64_t normal = premium ? 0 : mib;
  const std::int64_t whitelist = premium ? mib : 0;
  app.usage_in_flight = true;
  start_request(
      app,
      [code, device_id, normal, whitelist](BackendPort &api) {
        return api.report_usage(code, device_id, normal, whitelist);
      },
      [stamp = account_stamp(app), mib](AppState &state, ApiResult<Done> result) {
        on_usage_reported(state, stamp, mib, result);
      });
}

}  // namespace

void on_traffic_timer(AppState &app) {
  const std::string code = app.account.code;
  const std::string device_id = app.account.device_id;
  if (code.empty()) return;
  start_request(
      app, [code, device_id](BackendPort &api) { return api.periodic_heartbeat(code, device_id); },
      for_current_account(app, [](AppState &state, ApiResult<Done> result) {
        if (!result.ok() && result.error().kind == ApiErrorKind::DeviceLimit) force_disconnect(state);
      }));
  std::weak_ptr<AppState> weak = app.weak_from_this();
  app.core->send_request("traffic", nullptr,
                         [weak, code, device_id](const nlohmann::json &result, const std::string &error) {
                           with_app(weak, [&](AppState &state) {
                             on_traffic_reply(state, code, device_id, result, error);
                           });
                         });
}

void on_traffic_reply(AppState &app, const std::string &code, const std::string &device_id,
                      const nlohmann::json &result, const std::string &error) {
  if (app.account.code != code) return;  // asked for by another account
  if (!error.empty() || !result.is_object()) return;
  const auto ok = result.find("ok");
  if (ok == result.end() || !ok->is_boolean() || !ok->get<bool>()) return;
  const std::int64_t up = total_of(result, "up");
  const std::int64_t down = total_of(result, "down");
  // The engine's totals started again, as after a reload.
  if (up < app.traffic_last_up || down < app.traffic_last_down) {
    app.traffic_last_up = 0;
    app.traffic_last_down = 0;
  }
  const Wide delta = (Wide(up) + down) - (Wide(app.traffic_last_up) + app.traffic_last_down);
  app.traffic_last_up = up;
  app.traffic_last_down = down;
  const Wide pending = Wide(app.pending_usage_bytes) + std::max<Wide>(delta, 0);
  app.pending_usage_bytes = std::int64_t(std::min<Wide>(pending, kMax));
  report_pending_usage(app, code, device_id);
}

}  // namespace ravu::desktop
