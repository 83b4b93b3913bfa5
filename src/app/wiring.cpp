#include "app/wiring.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <variant>

#include "api/api_client.h"
#include "app/app_state.h"
#include "app/backend_port.h"
#include "app/core_port.h"
#include "app/flows.h"
#include "app/init.h"
#include "app/navigation.h"
#include "app/qt_clock.h"
#include "app/ui_callbacks.h"
#include "app/ui_poster.h"
#include "app/window_flows.h"
#include "linux/log.h"
#include "linux/single_instance.h"
#include "tray/tray_item.h"
#include "window/placement.h"
#include "window/window_access.h"
#include "window/work_area.h"

namespace ravu::desktop {

using namespace std::chrono_literals;

// The core process client and what it asks of the application.
class ProgramCore final : public CoreClientHost {
 public:
  ProgramCore()
      : client_(*this, qt_ui_poster(), [](std::string_view prefix, std::string_view message) { log_line(prefix, message); },
                CoreClient::own_program_dir()),
        port_(std::make_shared<CoreClientPort>(client_)) {}

  std::shared_ptr<CorePort> port() const { return port_; }
  void attach(std::weak_ptr<AppState> app) { app_ = std::move(app); }

  void post_delayed(std::chrono::milliseconds delay, std::function<void()> closure) override {
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(closure));
  }
  void set_connection_state(const std::string &state) override {
    with_app(app_, [&](AppState &app) { ravu::desktop::set_connection_state(app, state); });
  }
  void schedule_reconnect() override { with_app(app_, ravu::desktop::schedule_reconnect); }
  bool shutting_down() const override {
    std::shared_ptr<AppState> app = app_.lock();
    return !app || app->shutting_down;
  }

 private:
  std::weak_ptr<AppState> app_;
  CoreClient client_;
  std::shared_ptr<CoreClientPort> port_;
};

void wire_tray(AppState &app) {
  static constexpr char kNoTray[] = "значок в области уведомлений создать не удалось";
  if (!tray_watcher_present()) {
    log_ravu("в сеансе некому показать значок (нет StatusNotifierWatcher)");
    log_ravu(kNoTray);
    return;
  }
  UiPoster post = app.poster;
  TrayActions actions{[post] { post(on_present_request); }, [post] { post(on_tray_toggle); },
                      [post] { post(on_tray_quit); }};
  auto made = StatusNotifierTray::create(detect_language(), decode_tray_icons(tray_icon_pngs()), std::move(actions));
  if (auto *error = std::get_if<std::string>(&made)) {
    log_ravu("значок в области уведомлений не создался: " + *error);
    log_ravu(kNoTray);
    return;
  }
  app.tray = std::get<std::shared_ptr<StatusNotifierTray>>(made);
}

Wiring::Wiring(std::shared_ptr<WindowAccess> window, UiState &state, UiText &text)
    : window_(std::move(window)), core_(std::make_unique<ProgramCore>()) {
  AppParts parts;
  parts.ui_state = &state;
  parts.ui_text = &text;
  parts.window = window_;
  parts.api = std::make_shared<ApiClientPort>(
      std::make_shared<ApiClient>(ApiClientOptions{}, std::make_shared<ResolverCache>()));
  parts.core = core_->port();
  parts.clock = std::make_shared<QtClock>();
  parts.poster = qt_ui_poster();
  app_ = std::make_shared<AppState>(std::move(parts));
  app_->work_area = window_->query_work_area();
  core_->attach(app_);
  set_current_app(app_);

  register_ui_callbacks(text, state, window_, app_);
  wire_tray(*app_);
  show_watcher_ = start_show_watcher(qt_ui_poster(), on_present_request);
  init_app_state(*app_);
}

Wiring::~Wiring() {
  show_watcher_.reset();
  set_current_app({});
  // The tray goes before the bus connection and the state it posts to.
  if (app_) app_->tray.reset();
}

void Wiring::first_placement() {
  apply_window_geometry(*window_);
  std::weak_ptr<WindowAccess> weak = window_;
  QTimer::singleShot(60ms, QCoreApplication::instance(), [weak] {
    std::shared_ptr<WindowAccess> window = weak.lock();
    if (window && window->exists()) apply_window_geometry(*window);
  });
}

void Wiring::close() {
  // Nothing is presented any more, and the thread must not outlive the
  // application object it posts to.
  show_watcher_.reset();
  if (app_) shutdown_core(*app_);
}

}  // namespace ravu::desktop
