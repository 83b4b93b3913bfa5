#include "app/requests.h"

#include <memory>
#include <string>

#include "linux/log.h"
#include "text/translate.h"

namespace ravu::desktop {

namespace {

constexpr const char *kThreadFailed = "не удалось создать поток для запроса";

}  // namespace

ApiError request_thread_error() { return {ApiErrorKind::Network, kThreadFailed}; }

namespace detail {

void deliver_request_result(const std::weak_ptr<AppState> &weak, std::uint64_t n, std::any result) {
  with_app(weak, [&](AppState &app) { complete_request(app, n, std::move(result)); });
}

void request_thread_failed(AppState &app, std::uint64_t n, std::optional<std::any> failure) {
  log_ravu(kThreadFailed);
  if (!failure) {
    app.pending_completions.erase(n);
    return;
  }
  // Later, like every completion, never inside the caller's step.
  app.poster([weak = app.weak_from_this(), n, result = std::move(*failure)]() mutable {
    deliver_request_result(weak, n, std::move(result));
  });
}

}  // namespace detail

AccountStamp account_stamp(const AppState &app) { return {app.account.code, app.logouts}; }

bool is_current_account(const AppState &app, const AccountStamp &stamp) {
  return app.account.code == stamp.code && app.logouts == stamp.logouts;
}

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
