#include "app/connect_attempt.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/flows.h"
#include "app/requests.h"
#include "core/core_requests.h"
#include "store/routing.h"

namespace ravu::desktop {

namespace {

using namespace std::chrono_literals;

using LinkContinuation =
    std::function<void(AppState &, const std::string &link, const std::optional<ApiError> &error)>;

// What a link request carries through its retries.
struct LinkRequest {
  AccountStamp account;
  std::string device_id;
  std::int64_t region_id = 0;
  std::uint64_t attempt = 0;
  int retry_index = 0;
  std::chrono::milliseconds deadline{0};
  LinkContinuation then;
};

void fetch_server_link(AppState &app, LinkRequest request);

// Retries wait 400 ms, 800 ms, then 1 s.
std::chrono::milliseconds retry_delay(int retry_index) {
  return std::min(std::chrono::milliseconds(400 * (std::int64_t(retry_index) + 1)), std::chrono::milliseconds(1000));
}

void on_server_link(AppState &app, LinkRequest request, ApiResult<std::string> result) {
  // A link asked for by another account is of no use any more.
  if (!is_current_account(app, request.account)) return;
  if (result.ok()) {
    request.then(app, result.value(), std::nullopt);
    return;
  }
  // An outdated attempt ends here, as superseded: the one retry timer
  // belongs to the current attempt.
  const bool current = request.attempt == app.connect_attempt && !app.shutting_down;
  if (current && result.error().kind == ApiErrorKind::Network && app.clock->now() < request.deadline) {
    app.api->reset_http_agent();
    const std::chrono::milliseconds delay = retry_delay(request.retry_index);
    // One retry timer for every attempt: a newer retry drops the closure of
    // an older one, whose attempt then never finishes.
    auto waiting = std::make_shared<std::optional<LinkRequest>>(std::move(request));
    std::weak_ptr<AppState> weak = app.weak_from_this();
    app.link_retry_timer = app.clock->make_timer([weak, waiting] {
      with_app(weak, [&](AppState &state) {
        if (!*waiting) return;
        LinkRequest next = std::move(**waiting);
        waiting->reset();
        ++next.retry_index;
        fetch_server_link(state, std::move(next));
      });
    });
    app.link_retry_timer->start(delay, false);
    return;
  }
  request.then(app, std::string(), result.error());
}

void fetch_server_link(AppState &app, LinkRequest request) {
  const std::string code = request.account.code;
  const std::string device_id = request.device_id;
  const std::int64_t region_id = request.region_id;
  start_request(
      app, [code, device_id, region_id](BackendPort &api) { return api.fetch_server_link(code, device_id, region_id); },
      [request = std::move(request)](AppState &state, ApiResult<std::string> result) mutable {
        on_server_link(state, std::move(request), std::move(result));
      });
}

// The server's way of saying the region has no link any more.
bool region_is_gone(const ApiError &error) {
  if (error.kind != ApiErrorKind::Http) return false;
  const QString text = QString::fromStdString(error.message).toLower();
  return text.contains(QStringLiteral("not found")) || text.contains(QStringLiteral("no vless candidates")) ||
         text.contains(QStringLiteral("не найден"));
}

void on_link_for_connect(AppState &app, const std::string &link, const std::optional<ApiError> &error,
                         const LinkContinuation &inner) {
  if (!error || !region_is_gone(*error)) {
    inner(app, link, error);
    return;
  }
  // The region list is stale: refresh it so that the user can pick another
  // region, then fail with the server's own message.
  start_request(app, [code = app.account.code](BackendPort &api) { return api.refresh_countries(code); },
                for_current_account(app, [error = *error, inner](AppState &state,
                                                                 std::optional<std::vector<CountryDto>> list) {
                  if (list) apply_country_list(state, *list);
                  inner(state, std::string(), error);
                }));
}

ConnectOutcome failure(std::string key, std::string message = {}) {
  return ConnectOutcome{std::move(key), std::move(message), false, false};
}

ConnectOutcome outcome_of_link_error(const std::optional<ApiError> &error) {
  if (!error) return failure("err_link");
  switch (error->kind) {
    case ApiErrorKind::Network:
      return failure("err_network");
    case ApiErrorKind::NoNetwork:
      return failure("err_no_network");
    case ApiErrorKind::Http:
      return error->message.empty() ? failure("err_link") : failure({}, error->message);
    case ApiErrorKind::SubscriptionRequired:
      return failure("err_subscription_required");
    case ApiErrorKind::DeviceLimit:
      return failure("err_device_limit");
    case ApiErrorKind::InviteInvalid:
      return failure("err_invite_invalid");
  }
  return failure("err_link");
}

const ConnectOutcome kSuperseded{{}, {}, false, true};

}  // namespace

void start_connect(AppState &app, std::int64_t region_id, bool reload, OutcomeHandler on_result) {
  if (app.shutting_down) {
    on_result(app, kSuperseded);
    return;
  }
  const std::string code = app.account.code;
  const std::string device_id = app.account.device_id;
  if (code.empty()) {
    on_result(app, failure("err_no_region"));
    return;
  }
  const std::uint64_t a = ++app.connect_attempt;
  app.tunnel_wanted = true;
  // A new connect answers for itself: a disconnect still waiting for the
  // core no longer decides the state.
  if (app.disconnect_timer) app.disconnect_timer->stop();

  auto join = std::make_shared<ConnectJoin>();
  join->on_result = std::move(on_result);

  start_request(
      app, [code, device_id](BackendPort &api) { return api.connect_heartbeat(code, device_id); },
      for_current_account(app, [join, a, region_id, reload](AppState &state, ApiResult<Done> result) {
        join->heartbeat_done = true;
        join->device_limit = !result.ok() && result.error().kind == ApiErrorKind::DeviceLimit;
        continue_connect(state, join, a, region_id, reload);
      }));

  LinkContinuation for_join = [join, a, region_id, reload](AppState &state, const std::string &link,
                                                           const std::optional<ApiError> &error) {
    join->link_done = true;
    join->link = link;
    join->link_error = error;
    continue_connect(state, join, a, region_id, reload);
  };
  LinkRequest request;
  request.account = account_stamp(app);
  request.device_id = device_id;
  request.region_id = region_id;
  request.attempt = a;
  request.deadline = app.clock->now() + std::chrono::milliseconds(kLinkDeadlineMs);
  request.then = [for_join = std::move(for_join)](AppState &state, const std::string &link,
                                                  const std::optional<ApiError> &error) {
    on_link_for_connect(state, link, error, for_join);
  };
  fetch_server_link(app, std::move(request));
}

void continue_connect(AppState &app, const std::shared_ptr<ConnectJoin> &join, std::uint64_t attempt,
                      std::int64_t region_id, bool reload) {
  if (!join->link_done || !join->heartbeat_done) return;
  if (!join->on_result) return;
  OutcomeHandler on_result = std::move(join->on_result);
  join->on_result = nullptr;

  // An attempt outdated by a disconnect, a newer attempt or the shutdown
  // writes nothing: the state belongs to whatever took over.
  if (attempt != app.connect_attempt || app.shutting_down) {
    on_result(app, kSuperseded);
    return;
  }
  if (join->device_limit) {
    if (!app.core->connected()) app.tunnel_wanted = false;
    on_result(app, failure("err_device_limit"));
    return;
  }
  std::string link = join->link;
  if (link.empty()) {
    if (region_id == app.last_good_link_region && !app.last_good_link.empty()) {
      link = app.last_good_link;
    } else {
      if (!app.core->connected()) app.tunnel_wanted = false;
      on_result(app, outcome_of_link_error(join->link_error));
      return;
    }
  }
  app.last_good_link = link;
  app.last_good_link_region = region_id;

  if (!app.tunnel_wanted) {
    on_result(app, kSuperseded);
    return;
  }
  std::weak_ptr<AppState> weak = app.weak_from_this();
  app.core->send_request(
      "connect", connect_params(link, app.routing.mode, app.routing.apps, effective_sites(app.routing), reload),
      [weak, attempt, on_result = std::move(on_result)](const nlohmann::json &result, const std::string &error) {
        with_app(weak, [&](AppState &state) { on_connect_reply(state, attempt, result, error, on_result); });
      });
}

}  // namespace ravu::desktop
