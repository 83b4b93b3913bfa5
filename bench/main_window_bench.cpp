// The main window's cost beside an empty Qt Quick window of the same size,
// offscreen with the software scene graph. Each case runs in a fresh child
// of this program: time from process start to the first frame, idle RSS
// after 2 s, and, over 10 s with the window hidden, the timer events the
// UI thread receives and the voluntary context switches.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linux/proc_status.h"
#include "ravu/spawn.h"
#include "text/translate.h"
#include "ui/ui_globals_qml.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"
#include "window/main_window.h"
#include "app/app_state.h"
#include "app/wiring.h"
#include "desktop/whole_program.h"

#include <QMetaObject>
#include <csignal>
#include <sched.h>
#include <filesystem>

Q_IMPORT_QML_PLUGIN(RavuConnectPlugin)

namespace {

using namespace ravu::desktop;

constexpr int kIdleMs = 2000;
constexpr int kHiddenMs = 10000;

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long rss_kib() {
  std::optional<std::string> value = read_proc_status("VmRSS:");
  return value ? std::atol(value->c_str()) : -1;
}

long voluntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

// Counts the timer events delivered to any object on the UI thread.
class TimerCounter : public QObject {
 public:
  bool eventFilter(QObject *, QEvent *event) override {
    if (counting && (event->type() == QEvent::Timer || event->type() == QEvent::ZeroTimerEvent)) ++timers;
    return false;
  }
  bool counting = false;
  long timers = 0;
};

// One case in this process; prints one line of key=value pairs.
int run_case(const std::string &name, int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);

  UiState state;
  UiText text;
  std::unique_ptr<QQmlApplicationEngine> engine;
  std::unique_ptr<QQuickWindow> floor;
  QQuickWindow *window = nullptr;

  if (name == "floor") {
    floor = std::make_unique<QQuickWindow>();
    floor->resize(646, 889);
    floor->setColor(QColor(0x1B, 0x1C, 0x21));
    window = floor.get();
  } else if (name == "engine") {
    // The share of the QML engine alone: an empty Window form.
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->loadData("import QtQuick\nWindow { width: 646; height: 889; color: \"#1B1C21\" }");
    window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
    if (!window) return 1;
  } else {
    text.install_tr(translate_text);
    text.install_tr_lines(translate_text_lines);
    if (name == "dashboard") {
      state.write_logged_in(true);
      state.write_screen(QStringLiteral("workspace"));
      state.write_page(QStringLiteral("dashboard"));
    }
    register_ui_globals(&state, &text);
    engine = std::make_unique<QQmlApplicationEngine>();
    MainWindowResult made = create_main_window(*engine);
    if (!made.window) {
      std::fprintf(stderr, "%s\n", qPrintable(made.error));
      return 1;
    }
    window = made.window->window();
  }

  long long first_frame_ns = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
    if (!first_frame_ns) first_frame_ns = monotonic_ns();
  });

  TimerCounter counter;
  app.installEventFilter(&counter);
  long rss = 0;
  long switches_before = 0;

  QTimer::singleShot(kIdleMs, [&] {
    rss = rss_kib();
    window->hide();
    // Our own two timers are not counted: the count starts after this one
    // and ends with the next.
    counter.counting = true;
    switches_before = voluntary_switches();
    QTimer::singleShot(kHiddenMs, [&] {
      counter.counting = false;
      const long switches = voluntary_switches() - switches_before;
      std::printf("first_frame_ns=%lld rss_kib=%ld hidden_timers=%ld hidden_switches=%ld\n", first_frame_ns, rss,
                  counter.timers - 1, switches);
      std::fflush(stdout);
      app.quit();
    });
  });

  window->show();
  return app.exec();
}

struct Measure {
  double first_frame_ms = 0;
  long rss_kib = 0;
  long hidden_timers = 0;
  long hidden_switches = 0;
  bool ok = false;
};

Measure measure(const char *self, const std::string &name) {
  Measure m;
  const long long start_ns = monotonic_ns();
  ravu::SpawnOptions options;
  options.null_stdin = true;
  options.pipe_stdout = true;
  ravu::SpawnResult spawned = ravu::spawn_process({self, "--case", name}, options);
  if (!spawned.ok()) {
    std::fprintf(stderr, "cannot start the %s case: %s\n", name.c_str(), spawned.error.c_str());
    return m;
  }
  std::string output;
  char buffer[512];
  ssize_t n;
  while ((n = read(spawned.child.stdout_fd, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  ravu::close_child_pipes(spawned.child);
  int status = 0;
  waitpid(spawned.child.pid, &status, 0);

  long long frame_ns = 0;
  if (std::sscanf(output.c_str(), "first_frame_ns=%lld rss_kib=%ld hidden_timers=%ld hidden_switches=%ld", &frame_ns,
                  &m.rss_kib, &m.hidden_timers, &m.hidden_switches) == 4 &&
      frame_ns > 0) {
    m.first_frame_ms = static_cast<double>(frame_ns - start_ns) / 1e6;
    m.ok = true;
  } else {
    std::fprintf(stderr, "the %s case gave no result: %s\n", name.c_str(), output.c_str());
  }
  return m;
}

// The whole program hidden into its tray: wiring, init and the stand-in
// core, with a private session bus and tray watcher. Counts the UI thread's
// timer events by timer.
constexpr int kTrayMs = 60000;

int run_program_case(int argc, char **argv) {
  if (::unshare(CLONE_NEWNET) != 0) std::fprintf(stderr, "no private network namespace (not root?)\n");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  UiState state;
  UiText text;
  register_ui_globals(&state, &text);
  QQmlApplicationEngine engine;
  MainWindowResult made = create_main_window(engine);
  if (!made.window) return 1;
  Wiring wiring(made.window, state, text);
  made.window->show();
  wiring.first_placement();

  struct Counter : QObject {
    bool eventFilter(QObject *target, QEvent *event) override {
      if (!counting || event->type() != QEvent::Timer) return false;
      QString name = QString::fromLatin1(target->metaObject()->className());
      if (auto *timer = qobject_cast<QTimer *>(target)) name += QStringLiteral(" %1 ms").arg(timer->interval());
      ++counts[name];
      return false;
    }
    bool counting = false;
    std::map<QString, long> counts;
  } counter;
  app.installEventFilter(&counter);
  QTimer::singleShot(kIdleMs, [&] {
    std::printf("tray=%s\n", wiring.app()->tray ? "yes" : "no");
    state.close_window();  // into the tray
    counter.counting = true;
    QTimer::singleShot(kTrayMs, [&] {
      counter.counting = false;
      for (const auto &[name, n] : counter.counts) std::printf("  %-40s %5ld\n", qPrintable(name), n);
      std::fflush(stdout);
      QCoreApplication::exit(0);
    });
  });
  app.exec();
  wiring.close();
  return 0;
}

void measure_program(const char *self) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("ravu-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "home");
  fs::permissions(dir, fs::perms::owner_all);
  fs::copy_file(self, dir / "main_window_bench");
  fs::copy_file(fs::path(RAVU_SOURCE_DIR) / "tests/desktop/core_client/fake_core.py", dir / "ravucore");
  fs::permissions(dir / "ravucore", fs::perms::owner_all);
  const std::string address = "unix:path=" + (dir / "bus").string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  for (auto [k, v] : {std::pair{"HOME", (dir / "home").string()}, {"APPDATA", (dir / "home/appdata").string()},
                      {"XDG_RUNTIME_DIR", dir.string()}, {"RAVU_LOG", (dir / "log").string()},
                      {"RAVU_NO_ELEVATE", std::string("1")}})
    ::setenv(k, v.c_str(), 1);
  ravu::SpawnOptions quiet;
  quiet.null_stdin = true;
  quiet.pipe_stdout = true;
  ravu::SpawnResult bus = ravu::spawn_process(
      {"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address, "--print-address=1"}, quiet);
  char line[512];
  if (bus.ok()) (void)read(bus.child.stdout_fd, line, sizeof line);
  ravu::SpawnResult watcher = ravu::spawn_process({"/usr/bin/status-notifier-watcher"}, quiet);
  usleep(500000);
  ravu::SpawnResult run = ravu::spawn_process({(dir / "main_window_bench").string(), "--program"}, quiet);
  std::printf("\nwhole program hidden to the tray for %d s: UI-thread timer events by timer\n", kTrayMs / 1000);
  std::printf("expected: refresh 20000 ms x3, restore poll 10000 ms x6, background trim 5000 ms x1 (the 300 s\n"
              "trims fall later), and the start-up's 6 s and 10 s ones; the show-request watcher polls every\n"
              "500 ms on its own thread. Offscreen the window layer cannot tell a hidden window, so the first\n"
              "restore poll ends the background mode and the 2 s work-area watch runs again.\n");
  if (run.ok()) {
    std::string output;
    ssize_t n;
    while ((n = read(run.child.stdout_fd, line, sizeof line)) > 0) output.append(line, static_cast<size_t>(n));
    waitpid(run.child.pid, nullptr, 0);
    std::fputs(output.c_str(), stdout);
  }
  for (ravu::SpawnResult *r : {&watcher, &bus})
    if (r->ok()) {
      ::kill(r->child.pid, SIGTERM);
      waitpid(r->child.pid, nullptr, 0);
    }
  fs::remove_all(dir);
}

// A case of the whole-program figures, under whatever display the bench
// gives: shown at once and kept until the bench ends it.
int run_window_case(const std::string &name, int argc, char **argv) {
  QGuiApplication app(argc, argv);
  UiState state;
  UiText text;
  QQmlApplicationEngine engine;
  if (name == "empty" || name == "fonts") {
    if (name == "fonts")
      if (QString error = register_main_window_fonts(embedded_font_files()); !error.isEmpty()) return 1;
    engine.loadData(
        "import QtQuick\nWindow { width: 646; height: 889; minimumWidth: 646; maximumWidth: 646; minimumHeight: 889;"
        " maximumHeight: 889; title: \"Ravu Connect\"; flags: Qt.Window | Qt.FramelessWindowHint;"
        " color: \"#1B1C21\"; visible: true }");
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
  }
  text.install_tr(translate_text);
  text.install_tr_lines(translate_text_lines);
  register_ui_globals(&state, &text);
  if (name.starts_with("piece:")) {
    // One component of the main window alone in an empty window: where the
    // form's cost lies.
    if (QString error = register_main_window_fonts(embedded_font_files()); !error.isEmpty()) return 1;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const std::string form = "import QtQuick\nimport RavuConnect\nWindow { width: 646; height: 889; color: \"#1B1C21\";"
                             " flags: Qt.Window | Qt.FramelessWindowHint; visible: true\n" +
                             name.substr(6) + "\n}\n";
    engine.loadData(QByteArray::fromStdString(form));
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
  }
  MainWindowResult made = create_main_window(engine);
  if (!made.window) return 1;
  made.window->show();
  return app.exec();
}

double ratio(double value, double floor) { return floor > 0 ? value / floor : 0; }

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--case") == 0) return run_case(argv[2], argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--program") == 0) return run_program_case(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--window") == 0) return run_window_case(argv[2], argc, argv);

  // --whole [rounds] [width height]: only the whole-program figures.
  ravu::bench::WholeProgramOptions whole;
  whole.self = std::filesystem::canonical("/proc/self/exe").string();
  whole.program = RAVU_PROGRAM_PATH;
  whole.core = RAVUCORE_PATH;
  whole.floor = EMPTY_WINDOW_PATH;
  whole.stand_in_core = std::string(RAVU_SOURCE_DIR) + "/tests/desktop/core_client/fake_core.py";
  const bool only_whole = argc >= 2 && std::strcmp(argv[1], "--whole") == 0;
  if (only_whole && argc >= 3) whole.rounds = std::atoi(argv[2]);
  if (only_whole && argc >= 5) whole.screen_width = std::atoi(argv[3]), whole.screen_height = std::atoi(argv[4]);
  if (only_whole) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ravu::bench::run_whole_program(whole);
    return 0;
  }

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"floor", "empty Qt Quick window 646 x 889"},
      {"engine", "empty QML Window form (engine share)"},
      {"welcome", "main window, logged out"},
      {"dashboard", "main window, logged in, dashboard"},
  };
  std::map<std::string, Measure> results;
  for (const auto &[name, title] : cases) results[name] = measure(argv[0], name);

  const Measure &floor = results["floor"];
  std::printf("%-36s %16s %16s %14s %16s\n", "case", "first frame ms", "idle RSS KiB", "hidden timers",
              "hidden vol. cs");
  for (const auto &[name, title] : cases) {
    const Measure &m = results[name];
    if (!m.ok) {
      std::printf("%-36s failed\n", title.c_str());
      continue;
    }
    std::printf("%-36s %8.1f (%4.2fx) %8ld (%4.2fx) %14ld %8ld (%4.2fx)\n", title.c_str(), m.first_frame_ms,
                ratio(m.first_frame_ms, floor.first_frame_ms), m.rss_kib,
                ratio(static_cast<double>(m.rss_kib), static_cast<double>(floor.rss_kib)), m.hidden_timers,
                m.hidden_switches,
                ratio(static_cast<double>(m.hidden_switches), static_cast<double>(floor.hidden_switches)));
  }
  if (results["welcome"].ok && floor.rss_kib > 0)
    std::printf("idle RSS of the main window (logged out) vs the empty window: %.2fx, aim <= 1.25x\n",
                ratio(static_cast<double>(results["welcome"].rss_kib), static_cast<double>(floor.rss_kib)));
  measure_program(argv[0]);
  ravu::bench::run_whole_program(whole);
  return 0;
}
