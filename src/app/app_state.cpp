#include "app/app_state.h"

#include "linux/log.h"

#include <chrono>
#include <string>
#include <utility>

namespace ravu::desktop {

using namespace std::chrono_literals;

AppState::AppState(AppParts parts)
    : ui_thread(std::this_thread::get_id()),
      main_window(std::move(parts.window)),
      ui_state(parts.ui_state),
      ui_text(parts.ui_text),
      api(std::move(parts.api)),
      core(std::move(parts.core)),
      clock(std::move(parts.clock)),
      poster(std::move(parts.poster)) {}

std::optional<UiAccess> AppState::ui_window() const {
  if (std::this_thread::get_id() != ui_thread) return std::nullopt;
  std::shared_ptr<WindowPort> window = main_window.lock();
  if (!window || !window->exists() || !ui_state || !ui_text) return std::nullopt;
  return UiAccess(std::move(window), *ui_state, *ui_text);
}

void set_busy(AppState &app, bool on) {
  app.busy = on;
  if (auto ui = app.ui_window()) ui->state().write_auth_busy(on);
}

void show_toast(AppState &app, const QString &text, bool long_toast) {
  auto ui = app.ui_window();
  if (!ui) return;
  ui->state().write_toast_text(text);
  ui->state().write_toast_long(long_toast);
  ui->state().write_toast_visible(true);
  if (!app.toast_timer) {
    std::weak_ptr<AppState> weak = app.weak_from_this();
    app.toast_timer = app.clock->make_timer([weak] { with_app(weak, hide_toast); });
  }
  app.toast_timer->start(long_toast ? 5000ms : 2500ms, false);
}

void hide_toast(AppState &app) {
  if (auto ui = app.ui_window()) ui->state().write_toast_visible(false);
}

void refresh_status_ui(AppState &app) {
  const std::string state = app.connection_state;
  if (auto ui = app.ui_window()) ui->state().write_connection_state(QString::fromStdString(state));
  if (app.tray) app.tray->update(app.language, state == "connected");
}

void log_panic(std::string_view message) { log_ravu("паника: " + std::string(message)); }

}  // namespace ravu::desktop
