#include "app/navigation.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/flows.h"
#include "ravu/unicode.h"
#include "store/account.h"

namespace ravu::desktop {

void navigate_screen(AppState &app, const QString &name) {
  auto ui = app.ui_window();
  if (!ui) return;
  QString target = name;
  if (name == QLatin1String("signup-cancel"))
    target = app.settings_received && app.public_settings.payment_country_enabled ? QStringLiteral("billing")
                                                                                 : QStringLiteral("welcome");
  ui->state().write_screen(target);
}

void navigate_page(AppState &app, const QString &name) {
  auto ui = app.ui_window();
  if (!ui) return;
  const QString routing = QStringLiteral("routing");
  if (ui->state().page() == routing && name != routing) start_app_scan(app, false);
  ui->state().write_page(name);
}

void set_language(AppState &app, int index) {
  app.language = index;
  app.account.language = index == 1 ? "en" : "ru";
  save_account(app.account);  // a failure is logged there and otherwise ignored
  if (auto ui = app.ui_window()) ui->text().write_language(index);
  update_subscription_texts(app);
  update_region_texts(app);
  build_region_lists(app);
  routing_texts_ui(app);
  if (app.tray) app.tray->update(index, app.connection_state == "connected");
}

QString current_routing_tab(const AppState &app) {
  auto ui = app.ui_window();
  return ui ? ui->state().routing_tab() : QStringLiteral("sites");
}

int detect_language() {
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *raw = std::getenv(name);
    if (!raw) continue;
    std::string value = unicode::to_valid_utf8(raw);
    if (value.empty() || value == "C" || value == "POSIX") continue;
    value = unicode::ascii_lower(value);
    if (value.size() < 2) return 1;
    return std::string_view(value).substr(0, 2) == "ru" ? 0 : 1;
  }
  return 0;
}

}  // namespace ravu::desktop
