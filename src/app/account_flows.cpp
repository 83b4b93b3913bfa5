// The account number on screen and on the clipboard, log-out and account
// deletion.
#include <string>

#include "app/app_state.h"
#include "app/flows.h"
#include "app/navigation.h"
#include "app/requests.h"
#include "linux/log.h"
#include "linux/x11_clipboard.h"
#include "store/account.h"
#include "text/translate.h"

namespace ravu::desktop {

namespace {

const QString kNoNumber = QStringLiteral("---- ---- ---- ----");

void stop_timer(const std::unique_ptr<Timer> &timer) {
  if (timer) timer->stop();
}

// Outdates a connect under way and asks the core to take the tunnel down.
void drop_tunnel(AppState &app) {
  ++app.connect_attempt;
  app.tunnel_wanted = false;
  stop_timer(app.traffic_timer);
  if (app.core) app.core->send_request("disconnect", nullptr, [](const nlohmann::json &, const std::string &) {});
}

void forget_account(AppState &app) {
  app.account.code.clear();
  app.account.selected_country.reset();
  save_account(app.account);  // a failure is logged there and otherwise ignored
  app.last_good_link.clear();
  app.last_good_link_region = -1;
}

void on_account_deleted(AppState &app, ApiResult<Done> result) {
  if (!result.ok()) {
    show_api_error(app, result.error(), "err_delete_failed");
    return;
  }
  forget_account(app);
  logout_to_welcome(app);
  show_toast(app, translate_text(app.language, QStringLiteral("toast_account_deleted")), false);
}

}  // namespace

void push_account_ui(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  const std::string &code = app.account.code;
  ui->state().write_account_number_text(code.empty() ? kNoNumber : QString::fromStdString(join_digits(code)));
}

void copy_account_number(AppState &app) {
  const std::string &code = app.account.code;
  if (copy_to_clipboard(code.empty() ? std::string() : join_digits(code))) {
    show_toast(app, translate_text(app.language, QStringLiteral("toast_copied")), false);
    return;
  }
  log_ravu("буфер обмена недоступен: нет ни X11, ни wl-copy/xclip/xsel");
  show_toast(app, translate_text(app.language, QStringLiteral("err_copy_failed")), true);
}

void logout_to_welcome(AppState &app) {
  ++app.logouts;
  app.connected = false;
  app.connection_state = "disconnected";
  app.selected_country.reset();
  app.countries.clear();
  app.account.code.clear();
  app.subscription_state = -1;
  // Nothing of this account may carry over to the next one.
  app.last_good_link.clear();
  app.last_good_link_region = -1;
  app.pending_usage_bytes = 0;
  app.subscription_renewal_at.clear();
  app.subscription_renews = false;
  stop_timer(app.link_retry_timer);
  stop_timer(app.reconnect_timer);
  update_subscription_texts(app);
  if (auto ui = app.ui_window()) ui->state().write_registered_number(kNoNumber);
  push_account_ui(app);
  set_workspace_flag(app, false);
  update_region_texts(app);
  build_region_lists(app);
  refresh_status_ui(app);
  navigate_screen(app, QStringLiteral("welcome"));
}

void logout(AppState &app) {
  drop_tunnel(app);
  const std::string code = app.account.code;
  const std::string device_id = app.account.device_id;
  if (!code.empty())
    start_request(
        app,
        [code, device_id](BackendPort &api) {
          api.logout_offline(code, device_id);
          return Done{};
        },
        ignore_result);
  forget_account(app);
  logout_to_welcome(app);
}

void delete_account(AppState &app) {
  const std::string code = app.account.code;
  const std::string device_id = app.account.device_id;
  if (code.empty()) {
    show_toast(app, translate_text(app.language, QStringLiteral("err_auth_failed")), true);
    return;
  }
  drop_tunnel(app);
  start_request(
      app,
      [code, device_id](BackendPort &api) {
        api.delete_offline(code, device_id);
        return Done{};
      },
      ignore_result);
  start_request(app, [code](BackendPort &api) { return api.delete_account(code); },
                for_current_account(app, on_account_deleted));
}

}  // namespace ravu::desktop
