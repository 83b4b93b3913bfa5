// The whole program under Xvfb, each run in its own network namespace, with
// the core client tests' stand-in core beside a copy of the program.
#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "temp_dir.h"

using ravu::test::ChildProcess;
using ravu::test::SpawnOptions;
using ravu::test::TempDir;
using namespace std::chrono_literals;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// A tool's standard output after it ends (no namespace of its own).
std::string capture(const std::string &program, const std::vector<std::string> &args, const Env &env,
                    int *status = nullptr) {
  SpawnOptions o;
  o.program = program;
  o.args = args;
  o.set_env = env;
  o.new_netns = false;
  ChildProcess p(o);
  std::optional<int> rc = p.wait_exit(20s);
  if (status) *status = rc.value_or(-1);
  std::string out;
  while (auto line = p.read_line(50ms)) out += *line + "\n";
  return out;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool wait_for(const std::function<bool()> &done, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
};

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    RAVU_REQUIRE_ROOT();
    std::filesystem::create_directories(dir.file("bin"));
    std::filesystem::create_directories(dir.file("home"));
    ::mkdir(dir.file("run").c_str(), 0700);
    for (auto [from, to] : {std::pair{std::string(RAVU_BIN_DIR) + "/ravu-connect", "bin/ravu-connect"},
                            std::pair{std::string(RAVU_SOURCE_DIR) + "/tests/desktop/core_client/fake_core.py",
                                      "bin/ravucore"}}) {
      std::filesystem::copy_file(from, dir.file(to));
      ::chmod(dir.file(to).c_str(), 0755);
    }
  }
  void TearDown() override {
    program.reset();
    watcher.reset();
    bus.reset();
    xvfb.reset();
  }

  void start_x(int width = 1920, int height = 1080) {
    SpawnOptions o;
    o.program = "/usr/bin/Xvfb";
    o.args = {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
              std::to_string(width) + "x" + std::to_string(height) + "x24"};
    o.new_netns = false;
    xvfb = std::make_unique<ChildProcess>(o);
    auto number = xvfb->read_line(10s);
    ASSERT_TRUE(number);
    display = ":" + *number;
  }
  void set_work_area(const std::string &values) {
    capture("/usr/bin/xprop", {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", values},
            {{"DISPLAY", display}});
  }
  void start_bus(bool with_watcher = true) {
    bus_address = "unix:path=" + dir.file("bus");
    SpawnOptions o;
    o.program = "/usr/bin/dbus-daemon";
    o.args = {"--session", "--nofork", "--address=" + bus_address, "--print-address=1"};
    o.new_netns = false;
    bus = std::make_unique<ChildProcess>(o);
    ASSERT_TRUE(bus->read_line(10s));
    if (!with_watcher) return;
    SpawnOptions w;
    w.program = "/usr/bin/status-notifier-watcher";
    w.new_netns = false;
    w.set_env = {{"DBUS_SESSION_BUS_ADDRESS", bus_address}};
    watcher = std::make_unique<ChildProcess>(w);
    ASSERT_TRUE(wait_for([&] {
      int rc = 0;
      gdbus({"call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
             "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
             "org.kde.StatusNotifierWatcher", "ProtocolVersion"},
            &rc);
      return rc == 0;
    }));
  }
  std::string gdbus(const std::vector<std::string> &args, int *rc = nullptr) {
    return capture("/usr/bin/gdbus", args, {{"DBUS_SESSION_BUS_ADDRESS", bus_address}}, rc);
  }

  Env program_env() const {
    Env env = {{"HOME", dir.file("home")},
               {"APPDATA", dir.file("home/appdata")},
               {"XDG_RUNTIME_DIR", dir.file("run")},
               {"RAVU_LOG", dir.file("log")},
               {"RAVU_NO_ELEVATE", "1"},
               {"LANG", "en_US.UTF-8"},
               {"QT_QUICK_BACKEND", "software"},
               {"FAKE_CORE_JOURNAL", dir.file("journal")},
               {"FAKE_CORE_ENV_FILE", dir.file("core_env.json")},
               {"DBUS_SESSION_BUS_ADDRESS", bus_address.empty() ? "disabled:" : bus_address}};
    if (!display.empty()) env.push_back({"DISPLAY", display});
    for (auto &kv : extra_env) {
      std::erase_if(env, [&](const auto &e) { return e.first == kv.first; });
      env.push_back(kv);
    }
    return env;
  }
  std::unique_ptr<ChildProcess> run(const std::vector<std::string> &unset = {}) {
    SpawnOptions o;
    o.program = dir.file("bin/ravu-connect");
    o.set_env = program_env();
    std::erase_if(o.set_env, [&](const auto &e) { return std::find(unset.begin(), unset.end(), e.first) != unset.end(); });
    o.unset_env = {"QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "WAYLAND_DISPLAY", "RAVU_VIEW", "RAVU_TAB", "LC_ALL"};
    for (const std::string &u : unset) o.unset_env.push_back(u);
    o.cwd = dir.path();
    return std::make_unique<ChildProcess>(o);
  }
  void launch() {
    program = run();
    ASSERT_TRUE(wait_for([&] { return !window_id().empty(); })) << slurp(dir.file("log")) << program->stderr_text();
    // The first placement repeats after 60 ms.
    std::this_thread::sleep_for(300ms);
  }
  std::string window_id() {
    std::string out = capture("/usr/bin/xdotool", {"search", "--name", "^Ravu Connect$"}, {{"DISPLAY", display}});
    return out.empty() ? "" : lines_of(out).front();
  }
  Geometry geometry() {
    std::string out = capture("/usr/bin/xwininfo", {"-id", window_id()}, {{"DISPLAY", display}});
    Geometry g;
    std::smatch m;
    if (std::regex_search(out, m, std::regex("Absolute upper-left X:\\s+(-?\\d+)"))) g.x = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("Absolute upper-left Y:\\s+(-?\\d+)"))) g.y = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("Width:\\s+(\\d+)"))) g.width = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("Height:\\s+(\\d+)"))) g.height = std::stoi(m[1]);
    return g;
  }
  void xdotool(const std::vector<std::string> &args) { capture("/usr/bin/xdotool", args, {{"DISPLAY", display}}); }
  std::vector<std::string> journal() { return lines_of(slurp(dir.file("journal"))); }
  std::string core_env(const std::string &name) {
    std::string text = slurp(dir.file("core_env.json"));
    auto j = nlohmann::json::parse(text, nullptr, false);
    return j.is_object() && j.contains(name) ? j[name].get<std::string>() : "<unset>";
  }
  bool log_has(const std::string &line) {
    for (const std::string &l : lines_of(slurp(dir.file("log"))))
      if (l == "[ravu] " + line) return true;
    return false;
  }
  void tray_event(int id) {
    std::string items = gdbus({"call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                               "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                               "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(items, m, std::regex("org\\.kde\\.StatusNotifierItem-\\d+-1"))) << items;
    int rc = 0;
    gdbus({"call", "--session", "--dest", m[0], "--object-path", "/MenuBar", "--method",
           "com.canonical.dbusmenu.Event", "--", std::to_string(id), "clicked", "<0>", "0"},
          &rc);
    ASSERT_EQ(rc, 0);
  }
  // The screen's pixels, saved beside the test binary.
  void screenshot(const std::string &name) {
    xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    Geometry g = geometry();
    xcb_get_image_reply_t *img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, g.x, g.y, g.width, g.height, ~0u), nullptr);
    ASSERT_TRUE(img);
    QImage shot(xcb_get_image_data(img), g.width, g.height, g.width * 4, QImage::Format_RGB32);
    shot.copy().save(QString::fromStdString(std::string(RAVU_BIN_DIR) + "/" + name));
    pixel = [shot = shot.copy()](int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; };
    std::free(img);
    xcb_disconnect(c);
  }

  TempDir dir;
  std::string display, bus_address;
  Env extra_env;
  std::function<unsigned(int, int)> pixel;
  std::unique_ptr<ChildProcess> xvfb, bus, watcher, program;
};

TEST_F(Program, StartsHandsOverAndQuitsFromTheTray) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  start_bus();
  ASSERT_EQ(::symlink("/nonexistent", dir.file("run/ravu-connect.show").c_str()), 0);  // a leftover request
  launch();
  Geometry g = geometry();
  EXPECT_EQ(g.width, 714);
  EXPECT_EQ(g.height, 983);
  EXPECT_EQ(g.x, 603);
  EXPECT_EQ(g.y, 48);
  EXPECT_EQ(core_env("QT_SCALE_FACTOR"), "1.1055");
  EXPECT_TRUE(std::filesystem::exists(dir.file("home/appdata/Ravu Connect/account.json")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("home/appdata/Ravu Connect/routing.json")));
  ASSERT_TRUE(wait_for([&] { return !journal().empty(); }));
  EXPECT_NE(journal().front().find("\"method\":\"geo_update\""), std::string::npos) << journal().front();
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("run/ravu-connect.show"))) << "leftover removed";
  screenshot("life-welcome.png");
  EXPECT_EQ(pixel(185 * 714 / 646, 500 * 983 / 889), 0x1B1C21u);

  // Hidden into the tray, a second start hands over, ends at once and
  // silently, and the first instance comes back.
  xdotool({"mousemove", std::to_string(g.x + 609 * 714 / 646), std::to_string(g.y + 22), "click", "1"});
  auto mapped = [&] {
    return capture("/usr/bin/xwininfo", {"-id", window_id()}, {{"DISPLAY", display}}).find("IsViewable") !=
           std::string::npos;
  };
  ASSERT_TRUE(wait_for([&] { return !mapped(); }));
  auto second = run();
  EXPECT_EQ(second->wait_exit(5s), 0);
  EXPECT_EQ(second->stderr_text(), "");
  EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists(dir.file("run/ravu-connect.show")); }, 1500ms));
  EXPECT_TRUE(std::filesystem::exists(dir.file("run/ravu-connect.lock")));
  EXPECT_TRUE(wait_for(mapped, 1500ms));
  EXPECT_TRUE(program->wait_exit(100ms) == std::nullopt);

  tray_event(6);  // Quit
  EXPECT_EQ(program->wait_exit(10s), 0);
  EXPECT_EQ(journal().back(), "{\"id\":0,\"method\":\"shutdown\"}");
}

TEST_F(Program, CloseHidesIntoTheTrayOrEndsWithoutOne) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  extra_env = {{"QT_SCALE_FACTOR", "1"}};
  start_bus();
  launch();
  std::string hints = capture("/usr/bin/xprop", {"-id", window_id(), "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS"},
                              {{"DISPLAY", display}});
  EXPECT_NE(hints.find("minimum size: 646 by 889"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 646 by 889"), std::string::npos) << hints;
  EXPECT_NE(hints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x1, 0x0"), std::string::npos) << hints;

  // Drag by the title bar: the first button moves the window, the third does not.
  Geometry before = geometry();
  xdotool({"mousemove", std::to_string(before.x + 100), std::to_string(before.y + 20), "mousedown", "1"});
  xdotool({"mousemove", std::to_string(before.x + 130), std::to_string(before.y + 40)});
  xdotool({"mousemove", std::to_string(before.x + 160), std::to_string(before.y + 60), "mouseup", "1"});
  std::this_thread::sleep_for(200ms);
  Geometry after = geometry();
  EXPECT_EQ(after.x - before.x, 60);
  EXPECT_EQ(after.y - before.y, 40);
  xdotool({"mousemove", std::to_string(after.x + 100), std::to_string(after.y + 20), "mousedown", "3"});
  xdotool({"mousemove", std::to_string(after.x + 160), std::to_string(after.y + 60), "mouseup", "3"});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(geometry().x, after.x);

  // Close control: hidden into the tray, the program lives on.
  xdotool({"mousemove", std::to_string(after.x + 609), std::to_string(after.y + 22), "click", "1"});
  EXPECT_TRUE(wait_for([&] {
    std::string state = capture("/usr/bin/xwininfo", {"-id", window_id()}, {{"DISPLAY", display}});
    return state.find("IsUnMapped") != std::string::npos;
  }));
  EXPECT_EQ(program->wait_exit(500ms), std::nullopt);
  tray_event(4);  // Open
  EXPECT_TRUE(wait_for([&] {
    return capture("/usr/bin/xwininfo", {"-id", window_id()}, {{"DISPLAY", display}}).find("IsViewable") !=
           std::string::npos;
  }));
  tray_event(6);
  EXPECT_EQ(program->wait_exit(10s), 0);
}

TEST_F(Program, WithoutTrayCloseEndsTheProgram) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  for (bool with_bus : {true, false}) {
    if (with_bus) start_bus(false);
    else bus_address.clear();
    ::unlink(dir.file("log").c_str());
    ::unlink(dir.file("journal").c_str());
    launch();
    EXPECT_TRUE(log_has("в сеансе некому показать значок (нет StatusNotifierWatcher)")) << slurp(dir.file("log"));
    EXPECT_TRUE(log_has("значок в области уведомлений создать не удалось"));
    Geometry g = geometry();
    // A click that lands before the first frame is interactive is lost: click again.
    std::optional<int> status;
    for (int attempt = 0; attempt < 5 && !status; ++attempt) {
      xdotool({"mousemove", std::to_string(g.x + 609 * 714 / 646), std::to_string(g.y + 22), "click", "1"});
      status = program->wait_exit(2s);
    }
    EXPECT_EQ(status, 0) << with_bus;
    EXPECT_EQ(journal().back(), "{\"id\":0,\"method\":\"shutdown\"}");
    program.reset();
    bus.reset();
  }
}

TEST_F(Program, ScaleTable) {
  struct Case {
    int screen_w, screen_h;
    std::string area;
    std::string user_factor;
    std::string core_factor;
    int width, height, x, y;
  } cases[] = {
      {1366, 768, "0, 0, 1366, 768", "", "0.7861", 508, 699, 429, 34},
      {640, 480, "0, 0, 640, 480", "", "0.6000", 388, 533, 126, 0},
      {1920, 1080, "0, 0, 0, 1080", "", "1.1055", 714, 983, 603, 48},  // width 0: the screen size
      {1920, 1080, "0, 0, 1920, 1080", "2", "2", 1292, 1778, 314, 0},
      {1920, 1080, "0, 0, 1920, 1080", "abc", "abc", -1, -1, -1, -1},
  };
  for (const Case &c : cases) {
    start_x(c.screen_w, c.screen_h);
    set_work_area(c.area);
    extra_env.clear();
    if (!c.user_factor.empty()) extra_env.push_back({"QT_SCALE_FACTOR", c.user_factor});
    ::unlink(dir.file("core_env.json").c_str());
    launch();
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir.file("core_env.json")); }));
    EXPECT_EQ(core_env("QT_SCALE_FACTOR"), c.core_factor) << c.area;
    if (c.width > 0) {
      Geometry g = geometry();
      EXPECT_EQ(g.width, c.width) << c.area;
      EXPECT_EQ(g.height, c.height) << c.area;
      EXPECT_EQ(g.x, c.x) << c.area;
      EXPECT_EQ(g.y, c.y) << c.area;
    }
    program->kill_now(SIGTERM);
    program->wait_exit(5s);
    program.reset();
    xvfb.reset();
  }
}

TEST_F(Program, NoDisplayIsOneErrorLine) {
  struct Case {
    Env env;
    std::vector<std::string> unset;
  } cases[] = {
      {{}, {"DISPLAY"}},
      {{{"DISPLAY", ":87"}}, {}},
      {{{"QT_QPA_PLATFORM", "xcb"}}, {"DISPLAY"}},
      {{{"QT_QPA_PLATFORM", "bogus"}}, {"DISPLAY"}},
  };
  ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X87"));
  for (const Case &c : cases) {
    extra_env = c.env;
    auto p = run(c.unset);
    EXPECT_EQ(p->wait_exit(20s), 1);
    std::vector<std::string> err = lines_of(p->stderr_text());
    ASSERT_EQ(err.size(), 1u) << p->stderr_text();
    EXPECT_EQ(err[0].rfind("Error: ", 0), 0u) << err[0];
    EXPECT_FALSE(std::filesystem::exists(dir.file("journal"))) << "no core started";
  }
}

TEST_F(Program, RuntimeDirectoryFallbacks) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  extra_env = {{"TMPDIR", dir.file("tmp")}};
  std::filesystem::create_directories(dir.file("tmp"));
  program = run({"XDG_RUNTIME_DIR"});
  ASSERT_TRUE(wait_for([&] { return !window_id().empty(); }));
  EXPECT_TRUE(std::filesystem::exists(dir.file("tmp/ravu-connect-" + std::to_string(::getuid()) + ".lock")));
  program.reset();
  extra_env = {{"XDG_RUNTIME_DIR", ""}};
  program = run();
  ASSERT_TRUE(wait_for([&] { return !window_id().empty(); }));
  EXPECT_TRUE(std::filesystem::exists(dir.file("ravu-connect.lock")));  // the working directory
}

TEST_F(Program, MissingCoreStillOpensTheWelcomeScreen) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  ::unlink(dir.file("bin/ravucore").c_str());
  extra_env = {{"QT_SCALE_FACTOR", "1"}};
  launch();
  std::this_thread::sleep_for(500ms);  // the toast slides in
  screenshot("life-core-missing.png");
  EXPECT_TRUE(log_has("ядро не найдено: " + dir.file("bin/ravucore")));
  EXPECT_EQ(program->wait_exit(200ms), std::nullopt);
}

}  // namespace

namespace {

TEST_F(Program, UnprivilegedUserIsWarnedAtStart) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  // Everything the run needs, readable and writable by the unprivileged user.
  for (const char *sub : {"", "bin", "home", "run"}) {
    ::chmod(dir.file(sub).c_str(), 0755);
    ::chown(dir.file(sub).c_str(), 65534, 65534);
  }
  ::chmod(dir.file("run").c_str(), 0700);
  SpawnOptions o;
  o.program = "/usr/bin/setpriv";
  o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", dir.file("bin/ravu-connect")};
  o.set_env = program_env();
  std::erase_if(o.set_env, [](const auto &e) { return e.first == "RAVU_NO_ELEVATE" || e.first == "RAVU_LOG"; });
  o.set_env.push_back({"RAVU_LOG", dir.file("home/log")});
  o.unset_env = {"RAVU_NO_ELEVATE", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "WAYLAND_DISPLAY"};
  o.cwd = dir.file("home");
  program = std::make_unique<ChildProcess>(o);
  ASSERT_TRUE(wait_for([&] { return !window_id().empty(); })) << program->stderr_text();
  const std::string log = slurp(dir.file("home/log"));
  EXPECT_NE(log.find("[ravu] нет CAP_NET_ADMIN и не root — туннель не поднимется."), std::string::npos) << log;
  EXPECT_NE(log.find("packaging/install.sh"), std::string::npos);
  EXPECT_NE(log.find("setcap cap_net_admin,cap_net_raw+ep " + dir.file("bin/ravucore")), std::string::npos);
}

TEST_F(Program, RootIsNotWarned) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  extra_env = {{"RAVU_NO_ELEVATE", ""}};
  program = run({"RAVU_NO_ELEVATE"});
  ASSERT_TRUE(wait_for([&] { return !window_id().empty(); }));
  EXPECT_EQ(slurp(dir.file("log")).find("CAP_NET_ADMIN"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Program, RealCoreStartsAndEndsWithTheProgram) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  start_bus();
  std::filesystem::remove(dir.file("bin/ravucore"));
  for (const char *exe : {"ravucore", "tunnel_standin_engine"}) {
    std::string from = std::string(RAVU_BIN_DIR) + "/" + exe;
    if (!std::filesystem::exists(from)) GTEST_SKIP() << from << " is not built";
  }
  std::filesystem::copy_file(std::string(RAVU_BIN_DIR) + "/ravucore", dir.file("bin/ravucore"));
  std::filesystem::copy_file(std::string(RAVU_BIN_DIR) + "/tunnel_standin_engine", dir.file("bin/ravuengine"));
  launch();
  // The core runs as the program's child.
  auto core_child = [&] {
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = slurp(entry.path().string() + "/stat");
      std::smatch m;
      if (std::regex_search(stat, m, std::regex("^\\d+ \\(ravucore\\) \\S (\\d+)")) &&
          std::stoi(m[1]) == program->pid())
        return true;
    }
    return false;
  };
  EXPECT_TRUE(wait_for(core_child));
  tray_event(6);
  EXPECT_EQ(program->wait_exit(10s), 0);
  EXPECT_EQ(slurp(dir.file("log")).find("ядро не завершилось вовремя"), std::string::npos) << slurp(dir.file("log"));
}

}  // namespace
