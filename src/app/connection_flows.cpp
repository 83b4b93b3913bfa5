// The connection state the dashboard and the tray show, the user's connect
// and disconnect, the outcomes of attempts and the 0.7 s reconnect.
#include <QString>

#include <chrono>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/connect_attempt.h"
#include "app/flows.h"
#include "app/requests.h"
#include "linux/log.h"
#include "store/account.h"
#include "text/translate.h"

namespace ravu::desktop {

namespace {

using namespace std::chrono_literals;

constexpr auto kTrafficPeriod = 60s;
constexpr auto kReconnectDelay = 700ms;
constexpr auto kDisconnectDeadline = 10s;

QString translated(const AppState &app, const std::string &key) {
  const std::string_view text = translate(app.language, key);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool is_error_key(const std::string &key) { return key.rfind("err_", 0) == 0; }

// The toast of a failed attempt: the key's text, else the message. False
// when there is neither.
bool show_failure_toast(AppState &app, const ConnectOutcome &outcome) {
  if (!outcome.error_key.empty()) {
    show_toast(app, translated(app, outcome.error_key), is_error_key(outcome.error_key));
    return true;
  }
  if (!outcome.message.empty()) {
    show_toast(app, QString::fromStdString(outcome.message), true);
    return true;
  }
  return false;
}

// A key of the result only when it holds a JSON boolean / string.
bool json_flag(const nlohmann::json &object, const char *key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}
std::string json_text(const nlohmann::json &object, const char *key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void start_traffic_timer(AppState &app) {
  if (!app.traffic_timer) {
    std::weak_ptr<AppState> weak = app.weak_from_this();
    app.traffic_timer = app.clock->make_timer([weak] { with_app(weak, on_traffic_timer); });
  }
  app.traffic_timer->start(kTrafficPeriod, true);
}

void stop_traffic_timer(AppState &app) {
  if (app.traffic_timer) app.traffic_timer->stop();
}

void on_reconnect_timer(AppState &app) {
  if (!app.tunnel_wanted || app.shutting_down || !app.selected_country) return;
  start_connect(app, app.selected_country->id, true, drop_outcome);
}

void on_region_switch_outcome(AppState &app, const ConnectOutcome &outcome, const std::optional<Country> &previous,
                              std::int64_t new_id) {
  if (outcome.superseded || (outcome.error_key.empty() && outcome.message.empty())) return;
  // Put the previous region back, unless the user has chosen yet another one.
  const bool restore = previous && app.selected_country && app.selected_country->id == new_id;
  if (restore) {
    app.selected_country = previous;
    app.account.selected_country = previous;
    save_account(app.account);
  }
  show_failure_toast(app, outcome);
  if (restore) {
    update_selected_region_id(app);
    update_region_texts(app);
  }
}

// The core's reply to a "disconnect"; `attempt` is the number it left behind.
void on_disconnect_reply(AppState &app, std::uint64_t attempt, const std::string &error) {
  if (!error.empty() && attempt == app.connect_attempt) apply_disconnected(app);
}

}  // namespace

void toggle_connection(AppState &app) {
  if (app.toggle_guard) return;
  app.toggle_guard = true;
  if (app.subscription_state == 0 && app.connection_state == "disconnected")
    open_account_page(app);
  else if (app.connected)
    disconnect_tunnel(app);
  else
    on_connect_clicked(app);
  app.toggle_guard = false;
}

void on_connect_clicked(AppState &app) {
  if (!app.selected_country || app.account.code.empty()) {
    show_toast(app, translated(app, "err_no_region"), true);
    return;
  }
  app.connection_state = "connecting";
  app.connected = true;
  refresh_status_ui(app);
  start_connect(app, app.selected_country->id, false, show_connect_outcome);
}

void on_connect_reply(AppState &app, std::uint64_t attempt, const nlohmann::json &result, const std::string &error,
                      const OutcomeHandler &on_result) {
  // The reply of an outdated attempt must not touch the tunnel that took over.
  if (attempt != app.connect_attempt || app.shutting_down) {
    on_result(app, ConnectOutcome{{}, {}, false, true});
    return;
  }
  ConnectOutcome failed;
  if (!error.empty()) {
    failed = ConnectOutcome{"err_tunnel_failed", error, false, false};
  } else if (result.is_object()) {
    if (json_flag(result, "ok")) {
      app.traffic_last_up = 0;
      app.traffic_last_down = 0;
      start_traffic_timer(app);
      const std::string proxy = json_text(result, "foreign_proxy");
      if (!proxy.empty() && !app.foreign_proxy_warned) {
        app.foreign_proxy_warned = true;
        log_ravu("чужой системный прокси на петле: " + proxy);
        show_toast(app, translated(app, "warn_foreign_proxy"), true);
      }
      on_result(app, ConnectOutcome{{}, {}, true, false});
      return;
    }
    if (json_flag(result, "superseded")) {
      on_result(app, ConnectOutcome{{}, {}, false, true});
      return;
    }
    failed = ConnectOutcome{json_text(result, "toast_key"), json_text(result, "error"), false, false};
  }
  app.tunnel_wanted = false;
  stop_traffic_timer(app);
  app.core->send_request("disconnect", nullptr, nullptr);
  on_result(app, failed);
}

void show_connect_outcome(AppState &app, const ConnectOutcome &outcome) {
  if (outcome.ok) {
    app.connection_state = "connected";
    refresh_status_ui(app);
    return;
  }
  if (outcome.superseded) return;
  app.connected = false;
  app.connection_state = "disconnected";
  if (!show_failure_toast(app, outcome))
    show_toast(app,
               app.language == 1 ? QStringLiteral("Failed to get server configuration")
                                 : QStringLiteral("Не удалось получить конфигурацию сервера"),
               true);
  refresh_status_ui(app);
}

void drop_outcome(AppState &, const ConnectOutcome &) {}

void start_region_switch(AppState &app, std::int64_t region_id, const std::optional<Country> &previous) {
  start_connect(app, region_id, true, [previous, region_id](AppState &state, const ConnectOutcome &outcome) {
    on_region_switch_outcome(state, outcome, previous, region_id);
  });
}

void set_connection_state(AppState &app, const std::string &state) {
  if (app.disconnect_timer) app.disconnect_timer->stop();
  if (state == "connected") {
    app.connected = true;
    app.connection_state = "connected";
    app.tunnel_wanted = true;
    app.api->reset_http_agent();
    refresh_status_ui(app);
  } else if (state == "connecting") {
    app.connection_state = "connecting";
    refresh_status_ui(app);
  } else {
    apply_disconnected(app);
    app.api->reset_http_agent();
  }
}

void apply_disconnected(AppState &app) {
  if (app.disconnect_timer) app.disconnect_timer->stop();
  app.connected = false;
  app.connection_state = "disconnected";
  app.tunnel_wanted = false;
  stop_traffic_timer(app);
  refresh_status_ui(app);
}

void schedule_reconnect(AppState &app) {
  if (!app.reconnect_timer) {
    std::weak_ptr<AppState> weak = app.weak_from_this();
    app.reconnect_timer = app.clock->make_timer([weak] { with_app(weak, on_reconnect_timer); });
  }
  app.reconnect_timer->start(kReconnectDelay, false);
}

void start_disconnect_deadline(AppState &app, std::uint64_t attempt) {
  std::weak_ptr<AppState> weak = app.weak_from_this();
  app.disconnect_timer = app.clock->make_timer([weak, attempt] {
    with_app(weak, [&](AppState &state) {
      if (attempt == state.connect_attempt) apply_disconnected(state);
    });
  });
  app.disconnect_timer->start(kDisconnectDeadline, false);
}

void disconnect_tunnel(AppState &app) {
  const std::uint64_t d = ++app.connect_attempt;
  app.connected = false;
  app.tunnel_wanted = false;
  app.connection_state = "disconnecting";
  refresh_status_ui(app);
  stop_traffic_timer(app);
  const std::string code = app.account.code;
  const std::string device_id = app.account.device_id;
  start_disconnect_deadline(app, d);
  std::weak_ptr<AppState> weak = app.weak_from_this();
  app.core->send_request("disconnect", nullptr,
                         [weak, d, code, device_id](const nlohmann::json &, const std::string &error) {
                           with_app(weak, [&](AppState &state) {
                             on_disconnect_reply(state, d, error);
                             // The offline heartbeat only when no connect started since.
                             if (d != state.connect_attempt || code.empty()) return;
                             start_request(
                                 state,
                                 [code, device_id](BackendPort &api) {
                                   api.disconnect_offline(code, device_id);
                                   return Done{};
                                 },
                                 ignore_result);
                           });
                         });
}

void force_disconnect(AppState &app) {
  log_ravu("принудительное отключение: лимит устройств");
  const std::uint64_t d = ++app.connect_attempt;
  app.connected = false;
  app.tunnel_wanted = false;
  app.connection_state = "disconnecting";
  stop_traffic_timer(app);
  refresh_status_ui(app);
  start_disconnect_deadline(app, d);
  std::weak_ptr<AppState> weak = app.weak_from_this();
  app.core->send_request("disconnect", nullptr, [weak, d](const nlohmann::json &, const std::string &error) {
    with_app(weak, [&](AppState &state) { on_disconnect_reply(state, d, error); });
  });
  show_toast(app, translated(app, "err_device_limit"), true);
}

}  // namespace ravu::desktop
