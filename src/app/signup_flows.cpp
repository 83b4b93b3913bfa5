// Sign-up, login and payment country: from the welcome screen into the
// logged-in workspace.
#include <string>
#include <utility>

#include "app/app_state.h"
#include "app/flows.h"
#include "app/navigation.h"
#include "app/requests.h"
#include "ravu/unicode.h"
#include "store/account.h"
#include "text/translate.h"

namespace ravu::desktop {

namespace {

void set_account_code(AppState &app, const std::string &code) {
  app.account.code = code;
  save_account(app.account);  // a failure is logged there and otherwise ignored
  push_account_ui(app);
}

void show_registration_success(AppState &app, const std::string &code) {
  if (auto ui = app.ui_window()) ui->state().write_registered_number(QString::fromStdString(join_digits(code)));
  navigate_screen(app, QStringLiteral("register-success"));
}

// A reply without a number is no account: nothing is stored or sent on.
bool refuse_blank_code(AppState &app, const AuthResponse &reply) {
  if (!unicode::trim(reply.code).empty()) return false;
  show_toast(app, translate_text(app.language, QStringLiteral("err_register_failed")), true);
  return true;
}

void on_register_free(AppState &app, ApiResult<AuthResponse> result) {
  set_busy(app, false);
  if (!result.ok()) {
    show_api_error(app, result.error(), "err_register_failed");
    return;
  }
  if (refuse_blank_code(app, result.value())) return;
  set_account_code(app, result.value().code);
  app.signup_pending = false;
  show_registration_success(app, result.value().code);
}

void on_register(AppState &app, ApiResult<AuthResponse> result) {
  set_busy(app, false);
  if (!result.ok()) {
    show_api_error(app, result.error(), "err_register_failed");
    return;
  }
  if (refuse_blank_code(app, result.value())) return;
  const std::string code = result.value().code;
  set_account_code(app, code);
  if (const std::string country = app.account.billing_country; !country.empty())
    start_request(
        app, [code, country](BackendPort &api) { return api.send_billing_country(code, country); },
        for_current_account(app, ignore_result));
  show_registration_success(app, code);
}

void on_login(AppState &app, ApiResult<AuthResponse> result, const std::string &typed) {
  set_busy(app, false);
  if (!result.ok()) {
    show_api_error(app, result.error(), "err_auth_failed");
    return;
  }
  set_account_code(app, result.value().code.empty() ? typed : result.value().code);
  enter_workspace(app);
}

// Free registration when the settings allow it for the chosen country,
// else the invite form.
bool free_registration_allowed(const AppState &app) {
  const PublicSettings &s = app.public_settings;
  if (app.billing_choice == "other") return s.other_countries_invite_required == false;
  return s.free_registration_enabled;
}

void start_signup(AppState &app) {
  app.account.billing_country = app.billing_choice;
  save_account(app.account);
  if (!app.signup_pending) {
    enter_workspace(app);
    return;
  }
  if (!app.settings_received || !free_registration_allowed(app)) {
    navigate_screen(app, QStringLiteral("signup"));
    return;
  }
  set_busy(app, true);
  start_request(
      app,
      [device_id = app.account.device_id, country = app.billing_choice](BackendPort &api) {
        return api.register_free(device_id, country);
      },
      on_register_free);
}

void on_public_settings(AppState &app, ApiResult<PublicSettings> result) {
  set_busy(app, false);
  if (!result.ok()) {
    show_toast(app, translate_text(app.language, QStringLiteral("err_network")), true);
    return;
  }
  app.public_settings = result.value();
  app.settings_received = true;
  app.signup_pending = true;
  if (!app.public_settings.payment_country_enabled) {
    app.billing_choice = "ru";
    start_signup(app);
    return;
  }
  app.billing_choice.clear();
  if (auto ui = app.ui_window()) ui->state().write_billing_choice(QString());
  navigate_screen(app, QStringLiteral("billing"));
}

// The ASCII digits of the typed text, in order.
std::string ascii_digits(const QString &text) {
  std::string digits;
  for (QChar c : text)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.push_back(static_cast<char>(c.unicode()));
  return digits;
}

}  // namespace

void new_user(AppState &app) {
  if (app.busy) return;
  set_busy(app, true);
  start_request(app, [](BackendPort &api) { return api.load_public_settings(); },
                for_current_account(app, on_public_settings));
}

void login(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  const std::string digits = ascii_digits(ui->window().account_number_input());
  if (digits.size() != 16 || app.busy) return;
  set_busy(app, true);
  start_request(
      app, [digits, device_id = app.account.device_id](BackendPort &api) { return api.login(digits, device_id); },
      [digits](AppState &state, ApiResult<AuthResponse> result) { on_login(state, std::move(result), digits); });
}

void register_with_invite(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  const std::string typed = ui->window().invite_code_input().toStdString();
  const std::string invite(unicode::trim(typed));
  if (invite.empty() || app.busy) return;
  set_busy(app, true);
  start_request(
      app,
      [invite, device_id = app.account.device_id](BackendPort &api) {
        return api.register_with_invite(invite, device_id);
      },
      on_register);
}

void confirm_billing_country(AppState &app, WindowPort &) {
  auto ui = app.ui_window();
  if (!ui) return;
  const std::string choice = ui->state().billing_choice().toStdString();
  if (choice.empty() || app.busy) return;
  app.billing_choice = choice;
  start_signup(app);
}

void set_workspace_flag(AppState &app, bool on) {
  if (auto ui = app.ui_window()) ui->state().write_logged_in(on);
}

void enter_workspace(AppState &app) {
  app.signup_pending = false;
  set_workspace_flag(app, true);
  navigate_screen(app, QStringLiteral("workspace"));
  navigate_page(app, QStringLiteral("dashboard"));
  update_region_texts(app);
  load_countries(app);
  app.connected = app.core && app.core->connected();
  app.connection_state = app.connected ? "connected" : "disconnected";
  refresh_status_ui(app);
  load_subscription(app);
}

}  // namespace ravu::desktop
