#include "app/init.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>

#include "app/app_state.h"
#include "app/flows.h"
#include "app/navigation.h"
#include "app/window_flows.h"
#include "ravu/unicode.h"
#include "store/account.h"
#include "store/countries.h"
#include "store/paths.h"
#include "store/release.h"
#include "store/routing.h"
#include "text/translate.h"

namespace ravu::desktop {

using namespace std::chrono_literals;

namespace {

int language_of(const Account &account) {
  if (account.language == "en") return 1;
  if (account.language.empty()) return detect_language();
  return 0;
}

// A variable that is set and valid UTF-8.
std::optional<QString> utf8_env(const char *name) {
  const char *value = std::getenv(name);
  if (!value || !unicode::is_valid_utf8(value)) return std::nullopt;
  return QString::fromUtf8(value);
}

template <class Step>
std::unique_ptr<Timer> weak_timer(AppState &app, Step step) {
  std::weak_ptr<AppState> weak = app.weak_from_this();
  return app.clock->make_timer([weak, step] { with_app(weak, step); });
}

}  // namespace

void init_app_state(AppState &app) {
  watch_work_area(app);
  app.account = load_account();
  app.routing = load_routing();

  app.language = language_of(app.account);
  if (auto ui = app.ui_window()) ui->text().write_language(app.language);
  if (app.tray) app.tray->update(app.language, app.connection_state == "connected");
  if (app.account.selected_country) app.selected_country = app.account.selected_country;

  push_account_ui(app);
  routing_texts_ui(app);
  routing_mode_ui(app);

  if (!app.core->start())
    show_toast(app, translate_text(app.language, QStringLiteral("err_core_missing")), true);

  for (const std::string &url : load_cached_icon_urls()) request_flag_icon(app, url);
  request_geo_update(app);

  // The start-up trim holds nothing of the state.
  app.memory_trim_timer = app.clock->make_timer([] { ::malloc_trim(0); });
  app.memory_trim_timer->start(10s, false);

  if (!is_store_managed()) {
    if (std::optional<Release> pending = load_pending_release()) {
      if (is_newer_version(pending->version))
        set_update_banner(app, *pending);
      else
        remove_update_json();
    }
    app.update_check_timer = weak_timer(app, check_update_launcher);
    app.update_check_timer->start(6h, true);
  }
  app.first_update_timer = weak_timer(app, check_update_launcher);
  app.first_update_timer->start(6s, false);

  app.refresh_timer = weak_timer(app, on_refresh_tick);
  app.refresh_timer->start(20s, true);

  if (!app.account.code.empty()) {
    if (auto ui = app.ui_window()) ui->state().write_logged_in(true);
    enter_workspace(app);
  } else {
    navigate_screen(app, QStringLiteral("welcome"));
  }
  if (std::optional<QString> view = utf8_env("RAVU_VIEW")) navigate_screen(app, *view);
  if (std::optional<QString> tab = utf8_env("RAVU_TAB")) navigate_page(app, *tab);
}

}  // namespace ravu::desktop
