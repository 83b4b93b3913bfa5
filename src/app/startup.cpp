#include "app/startup.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QScreen>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "app/app_state.h"
#include "app/ui_poster.h"
#include "app/wiring.h"
#include "core/core_client.h"
#include "linux/log.h"
#include "linux/proc_status.h"
#include "linux/single_instance.h"
#include "ui/ui_globals_qml.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"
#include "window/main_window.h"
#include "window/placement.h"
#include "window/work_area.h"

Q_IMPORT_QML_PLUGIN(RavuConnectPlugin)

namespace ravu::desktop {

namespace {

// The warning it logged, if any.
std::optional<std::string> check_privileges() {
  const TunnelPrograms programs = tunnel_programs(CoreClient::own_program_dir());
  if (tunnel_privileged(read_proc_status("Uid:"), read_proc_status("CapEff:"), programs_have_net_admin(programs)))
    return std::nullopt;
  std::string warning = privilege_warning(programs);
  log_ravu(warning);
  return warning;
}

// True when the variable was ours to write.
bool set_scale_environment() {
  if (std::getenv("QT_SCALE_FACTOR")) return false;
  ::setenv("QT_SCALE_FACTOR", scale_factor_text(work_area_scale(query_work_area())).c_str(), 1);
  return true;
}

// The toolkit multiplies its scale-factor variable with the screen's own
// factor. Under X11 that factor (Xft.dpi, QT_SCREEN_SCALE_FACTORS) is
// already part of the work area's pixels, so the factor written at start is
// divided by it, as the toolkit itself has worked it out, before any window
// exists. A Wayland compositor's output scale is the user's own choice and
// comes on top of the window's logical size: it stays.
void take_out_screen_factor() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  bool ok = false;
  // Read as the toolkit reads it.
  const double written = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen || !ok || !(written > 0.0)) return;
  const double own = screen->devicePixelRatio() / written;
  if (!(own > 0.0) || std::abs(own - 1.0) < 1e-6) return;
  QHighDpiScaling::setGlobalFactor(written / own);
}

float ui_scale_at_start() {
  if (const char *text = std::getenv("QT_SCALE_FACTOR"))
    if (std::optional<float> scale = scale_from_text(text)) return *scale;
  return work_area_scale(query_work_area());
}

[[noreturn]] void fail(const std::string &description) {
  std::string line = "Error: " + description + "\n";
  ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  (void)n;
  ::_exit(1);
}

// One line out of a multi-line toolkit message.
std::string one_line(const QString &message) { return message.simplified().toStdString(); }

// Set while the toolkit sets its platform up: a fatal message then is a
// start-up failure, not a panic.
bool g_platform_setup = false;
std::weak_ptr<AppState> g_app;
QtMessageHandler g_previous_handler = nullptr;
std::thread::id g_ui_thread;

void message_handler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (type != QtFatalMsg) {
    // The platform's complaints before it gives up would only precede the one error line.
    if (!g_platform_setup && g_previous_handler) g_previous_handler(type, context, message);
    return;
  }
  if (g_platform_setup) fail(one_line(message));
  log_panic(one_line(message));
  // No core may outlive the program.
  if (std::this_thread::get_id() == g_ui_thread)
    if (std::shared_ptr<AppState> app = g_app.lock()) shutdown_core(*app);
}

void on_terminate() {
  std::string what = "std::terminate";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception &e) {
      what = e.what();
    } catch (...) {
      what = "неизвестное исключение";
    }
  }
  log_panic(what);
  std::abort();
}

}  // namespace

int gui_main() {
  ::mallopt(M_ARENA_MAX, 2);
  init_log_from_env();
  std::set_terminate(on_terminate);
  std::signal(SIGPIPE, SIG_IGN);
  std::optional<std::string> warning;
  if (!std::getenv("RAVU_NO_ELEVATE")) warning = check_privileges();

  // Only the running instance starts the log afresh, keeping its own warning:
  // another start's log may be that of the instance that runs. An unprotected
  // start cannot tell, so it adds to it, and its line saying why stays.
  const InstanceLock lock = take_instance_lock();
  if (lock == InstanceLock::HeldElsewhere) {
    request_show();
    return 0;
  }
  if (lock == InstanceLock::Taken && empty_log_file() && warning) log_ravu(*warning);
  const bool factor_written = set_scale_environment();

  if (std::optional<std::string> problem = display_problem()) fail(*problem);
  g_ui_thread = std::this_thread::get_id();
  g_previous_handler = qInstallMessageHandler(message_handler);
  static int argc = 1;
  static char name[] = "ravu-connect";
  static char *argv[] = {name, nullptr};
  g_platform_setup = true;
  QGuiApplication application(argc, argv);
  // Goes before the application: threads still running post nothing to it.
  UiPostGate posts;
  g_platform_setup = false;
  if (factor_written) take_out_screen_factor();
  // Hiding into the tray must not end the loop; only quit() does.
  application.setQuitOnLastWindowClosed(false);
  application.setDesktopFileName(QStringLiteral("ravu-connect"));

  UiState state;
  UiText text;
  register_ui_globals(&state, &text);
  QQmlApplicationEngine engine;
  MainWindowResult made = create_main_window(engine);
  if (!made.window) fail(made.error.toStdString());
  set_scale_property(state, ui_scale_at_start());

  Wiring wiring(made.window, state, text);
  g_app = wiring.app();
  made.window->show();
  wiring.first_placement();
  const int status = application.exec();
  // Also after a failed loop: the core never outlives the program.
  wiring.close();
  if (status != 0) fail("цикл событий завершился с кодом " + std::to_string(status));
  return 0;
}

}  // namespace ravu::desktop
