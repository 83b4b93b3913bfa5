// The whole program under Xvfb, each run in its own network namespace, with
// the core client tests' stand-in core beside a copy of the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include "program_fixture.h"

using namespace ravu::desktop::test;
using ravu::test::ChildProcess;
using ravu::test::SpawnOptions;
using namespace std::chrono_literals;

namespace {

class Program : public ProgramFixture {};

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

// With RAVU_LOG set, only the start that becomes the running instance empties
// the log. A second start adds its lines to the running one's log, which goes
// on at the end; so does a start that runs unprotected, as it cannot tell
// whether another instance runs.
TEST_F(Program, OnlyTheRunningInstanceStartsTheLogAfresh) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  start_bus(false);  // no tray: the running instance says so at start
  dir.write("log", "[ravu] a line of an earlier run\n");
  launch();
  ASSERT_TRUE(wait_for([&] { return log_has("значок в области уведомлений создать не удалось"); }));
  const std::string first = read_file(dir.file("log"));
  EXPECT_EQ(first.find("earlier run"), std::string::npos) << first;

  // A link at the show file's name: the second start and the running
  // instance each log a line about it.
  const std::string show = dir.file("run/ravu-connect.show");
  const std::string foreign = show + " — не обычный файл этого пользователя: ";
  ASSERT_EQ(::symlink("/nonexistent", show.c_str()), 0);
  auto second = run();
  EXPECT_EQ(second->wait_exit(5s), 0);
  EXPECT_TRUE(wait_for([&] {
    return log_has(foreign + "запрос показа не передан") && log_has(foreign + "запросы показа из него не принимаются");
  })) << read_file(dir.file("log"));
  const std::string both = read_file(dir.file("log"));
  EXPECT_EQ(both.rfind(first, 0), 0u) << "the running instance's lines stay:\n" << both;
  EXPECT_EQ(both.find('\0'), std::string::npos) << "no hole where the log was cut";

  // A link at the lock file's name: a third start runs unprotected beside
  // the first one and adds to its log.
  const std::string lock = dir.file("run/ravu-connect.lock");
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), lock.c_str()), 0);
  auto third = run();
  EXPECT_TRUE(wait_for([&] {
    return log_has(lock + " — не обычный файл этого пользователя: работаем без защиты от второго запуска");
  })) << read_file(dir.file("log"));
  EXPECT_EQ(read_file(dir.file("log")).rfind(both, 0), 0u) << read_file(dir.file("log"));
  EXPECT_EQ(third->wait_exit(100ms), std::nullopt) << third->stderr_text();
  EXPECT_EQ(program->wait_exit(100ms), std::nullopt);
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
    EXPECT_TRUE(log_has("в сеансе некому показать значок (нет StatusNotifierWatcher)")) << read_file(dir.file("log"));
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
    // The screen's own factor, which the toolkit multiplies in: X
    // resources loaded with xrdb, or the toolkit's per-screen variable.
    std::string resources = "";
    std::string screen_factors = "";
  } cases[] = {
      {1366, 768, "0, 0, 1366, 768", "", "0.7861", 508, 699, 429, 34},
      {640, 480, "0, 0, 640, 480", "", "0.6000", 388, 533, 126, 0},
      {1920, 1080, "0, 0, 0, 1080", "", "1.1055", 714, 983, 603, 48},  // width 0: the screen size
      // A panel: the root window's work area, not the screen, sets the scale;
      // its own origin is not added to the place.
      {1920, 1080, "0, 40, 1920, 1000", "", "1.0236", 661, 910, 629, 45},
      {1920, 1080, "0, 0, 1920, 1080", "2", "2", 1292, 1778, 314, 0},
      {1920, 1080, "0, 0, 1920, 1080", "abc", "abc", -1, -1, -1, -1},
      // A 2x desktop gets the same window as a plain one: it fits the work area.
      {1920, 1080, "0, 0, 1920, 1040", "", "1.0646", 688, 946, 616, 47},
      {1920, 1080, "0, 0, 1920, 1040", "", "1.0646", 688, 946, 616, 47, "Xft.dpi: 192\n"},
      {1920, 1080, "0, 0, 1920, 1040", "", "1.0646", 688, 946, 616, 47, "", "2"},
  };
  QImage plain;
  for (const Case &c : cases) {
    const std::string label = c.area + " " + c.resources + c.screen_factors;
    start_x(c.screen_w, c.screen_h);
    set_work_area(c.area);
    if (!c.resources.empty()) {
      ASSERT_TRUE(std::filesystem::exists("/usr/bin/xrdb")) << "xrdb is not installed (scripts/install-deps.sh)";
      dir.write("resources", c.resources);
      int rc = -1;
      capture("/usr/bin/xrdb", {"-nocpp", "-merge", dir.file("resources")}, {{"DISPLAY", display}}, &rc);
      ASSERT_EQ(rc, 0);
    }
    extra_env.clear();
    if (!c.user_factor.empty()) extra_env.push_back({"QT_SCALE_FACTOR", c.user_factor});
    if (!c.screen_factors.empty()) extra_env.push_back({"QT_SCREEN_SCALE_FACTORS", c.screen_factors});
    ::unlink(dir.file("core_env.json").c_str());
    launch();
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir.file("core_env.json")); }));
    EXPECT_EQ(core_env("QT_SCALE_FACTOR"), c.core_factor) << label;
    if (c.width > 0) {
      Geometry g = geometry();
      EXPECT_EQ(g.width, c.width) << label;
      EXPECT_EQ(g.height, c.height) << label;
      EXPECT_EQ(g.x, c.x) << label;
      EXPECT_EQ(g.y, c.y) << label;
    }
    if (c.area == "0, 0, 1920, 1040") {
      // And draws the same pixels, not the forms at another scale.
      pin_window();
      QImage shot;
      EXPECT_TRUE(wait_for([&] {
        shot = grab();
        return shot.valid(197, 532) && (shot.pixel(185 * 688 / 646, 500 * 946 / 889) & 0xFFFFFF) == 0x1B1C21u;
      })) << label << ": the welcome screen";
      if (plain.isNull()) plain = shot;
      else EXPECT_TRUE(shot == plain) << label;
      pinned_window = 0;
    }
    program->kill_now(SIGTERM);
    program->wait_exit(5s);
    program.reset();
    xvfb.reset();
  }
}

// A Wayland desktop at 200 %: weston's headless output at scale 2, with an
// X server beside it for the work area as XWayland gives, and without one.
// The window keeps the logical size of the X11 start on the same work area,
// and the compositor's scale comes on top; the program's own requests tell.
TEST_F(Program, WaylandKeepsTheCompositorScaleOnTop) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/weston")) << "weston is not installed (scripts/install-deps.sh)";
  const std::string runtime = dir.file("wayland");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  SpawnOptions o;
  o.program = "/usr/bin/weston";
  o.args = {"--backend=headless-backend.so", "--width=1920", "--height=1080", "--scale=2",
            "--use-pixman", "--socket=wayland-test", "--idle-time=0"};
  o.set_env = {{"XDG_RUNTIME_DIR", runtime}};
  o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  o.new_netns = false;
  ChildProcess weston(o);
  const std::string socket = runtime + "/wayland-test";
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(socket); })) << weston.stderr_text();

  struct Case {
    bool x_beside;
    int width, height;
  } cases[] = {{true, 688, 946}, {false, 646, 889}};
  const std::regex min_size(R"(xdg_toplevel@\d+\.set_min_size\((\d+), (\d+)\))");
  const std::regex buffer_scale(R"(wl_surface@\d+\.set_buffer_scale\((\d+)\))");
  for (const Case &c : cases) {
    if (c.x_beside) {
      start_x(1920, 1080);
      set_work_area("0, 0, 1920, 1040");
    } else {
      xvfb.reset();
      display.clear();
    }
    // Without a seat, the toolkit's Wayland text input fails inside any
    // text item; the input method is not what is measured here.
    extra_env = {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", socket},
                 {"WAYLAND_DEBUG", "1"}, {"QT_IM_MODULE", "none"}};
    program = run(c.x_beside ? std::vector<std::string>{} : std::vector<std::string>{"DISPLAY"});
    std::smatch size, scale;
    std::string err;
    EXPECT_TRUE(wait_for([&] {
      err = program->stderr_text();
      return std::regex_search(err, size, min_size) && std::regex_search(err, scale, buffer_scale);
    })) << c.x_beside << "\n" << err.substr(0, 4000);
    if (!size.empty() && !scale.empty()) {
      EXPECT_EQ(std::stoi(size[1]), c.width) << c.x_beside;
      EXPECT_EQ(std::stoi(size[2]), c.height) << c.x_beside;
      EXPECT_EQ(scale[1], "2") << c.x_beside;
    }
    program->kill_now(SIGTERM);
    program->wait_exit(5s);
    program.reset();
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
  const std::string log = read_file(dir.file("home/log"));
  const std::string warning = "[ravu] нет CAP_NET_ADMIN и не root — туннель не поднимется.";
  const size_t at = log.find(warning);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "said once, through the emptying of the log:\n" << log;
  EXPECT_NE(log.find("packaging/install.sh"), std::string::npos);
  EXPECT_NE(log.find("setcap cap_net_admin,cap_net_raw+ep " + dir.file("bin/ravucore")), std::string::npos);

  // A second start by the same user hands over and ends; it warns too, after
  // the running instance's lines.
  auto second = std::make_unique<ChildProcess>(o);
  EXPECT_EQ(second->wait_exit(5s), 0) << second->stderr_text();
  const std::string both = read_file(dir.file("home/log"));
  EXPECT_EQ(both.rfind(log, 0), 0u) << "the running instance's lines stay:\n" << both;
  EXPECT_NE(both.find(warning, log.size()), std::string::npos) << both;
}

TEST_F(Program, RootIsNotWarned) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  extra_env = {{"RAVU_NO_ELEVATE", ""}};
  program = run({"RAVU_NO_ELEVATE"});
  ASSERT_TRUE(wait_for([&] { return !window_id().empty(); }));
  EXPECT_EQ(read_file(dir.file("log")).find("CAP_NET_ADMIN"), std::string::npos);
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
      std::string stat = read_file(entry.path().string() + "/stat");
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
  EXPECT_EQ(read_file(dir.file("log")).find("ядро не завершилось вовремя"), std::string::npos) << read_file(dir.file("log"));
}

}  // namespace
