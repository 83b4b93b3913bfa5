#include "app/requests.h"

#include <memory>
#include <string>

#include "app/request_thread.h"
#include "linux/log.h"
#include "text/translate.h"

namespace ravu::desktop {

namespace {

constexpr const char *kThreadFailed = "не удалось создать поток для запроса";

// Runs on the UI thread; does nothing once the state is gone.
std::function<void()> deliver(std::weak_ptr<AppState> weak, std::uint64_t n, std::any result) {
  return [weak = std::move(weak), n, result = std::move(result)]() mutable {
    with_app(weak, [&](AppState &app) { complete_request(app, n, std::move(result)); });
  };
}

}  // namespace

ApiError request_thread_error() { return {ApiErrorKind::Network, kThreadFailed}; }

namespace detail {

void launch_request(AppState &app, std::uint64_t n, std::function<std::any(BackendPort &)> body,
                    std::function<std::any()> failure) {
  std::weak_ptr<AppState> weak = app.weak_from_this();
  auto run = [body = std::move(body), api = app.api, post = app.poster, weak, n]() mutable {
    std::any result = body(*api);
    body = nullptr;  // the inputs go before the result is handed over
    api.reset();
    post(deliver(std::move(weak), n, std::move(result)));
  };
  const bool started = start_detached_thread(std::move(run));
  if (started) return;
  log_ravu(kThreadFailed);
  if (failure) {
    // Later, like every completion, never inside the caller's step.
    app.poster(deliver(std::move(weak), n, failure()));
  } else {
    app.pending_completions.erase(n);
  }
}

}  // namespace detail

void complete_request(AppState &app, std::uint64_t n, std::any result) {
  auto entry = app.pending_completions.find(n);
  if (entry == app.pending_completions.end()) return;
  RequestCompletion completion = std::move(entry->second);
  app.pending_completions.erase(entry);
  completion(app, std::move(result));
}

void show_api_error(AppState &app, const ApiError &error, const char *fallback_key) {
  QString key;
  switch (error.kind) {
    case ApiErrorKind::Network: key = "err_network"; break;
    case ApiErrorKind::NoNetwork: key = "err_no_network"; break;
    case ApiErrorKind::SubscriptionRequired: key = "err_subscription_required"; break;
    case ApiErrorKind::DeviceLimit: key = "err_device_limit"; break;
    case ApiErrorKind::InviteInvalid: key = "err_invite_invalid"; break;
    case ApiErrorKind::Http:
      if (!error.message.empty()) {
        show_toast(app, QString::fromStdString(error.message), true);
        return;
      }
      key = QString::fromUtf8(fallback_key);
      break;
  }
  show_toast(app, translate_text(app.language, key), key.startsWith(QLatin1String("err_")));
}

}  // namespace ravu::desktop
