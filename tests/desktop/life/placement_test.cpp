// The pixel arithmetic of scaling, placing and dragging the window, the
// start-up checks on fixture texts, and the single-instance files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "app/ui_poster.h"
#include "linux/log.h"
#include "linux/single_instance.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "window/work_area.h"

using namespace ravu::desktop;
using ravu::test::TempDir;
using test::ScopedEnv;
using namespace std::chrono_literals;

namespace {

struct ScaleCase {
  std::optional<WorkArea> area;
  const char *text;
  PixelSize size;
  PixelPoint at;
};

TEST(WindowScale, FollowsTheWorkArea) {
  const ScaleCase cases[] = {
      {WorkArea{1920, 1080}, "1.1055", {714, 983}, {603, 48}},
      {WorkArea{1366, 768}, "0.7861", {508, 699}, {429, 34}},
      {WorkArea{640, 480}, "0.6000", {388, 533}, {126, 0}},
      {WorkArea{7680, 4320}, "3.0000", {1938, 2667}, {2871, 826}},
      {std::nullopt, "1.0000", {646, 889}, {0, 0}},
  };
  for (const ScaleCase &c : cases) {
    const float scale = work_area_scale(c.area);
    EXPECT_EQ(scale_factor_text(scale), c.text);
    EXPECT_EQ(window_size_for_scale(scale), c.size) << c.text;
    if (c.area) EXPECT_EQ(centred_position(*c.area, c.size), c.at) << c.text;
  }
  EXPECT_NEAR(work_area_scale(WorkArea{1920, 1080}), 1.10551, 1e-5);
  EXPECT_NEAR(work_area_scale(WorkArea{1366, 768}), 0.78614, 1e-5);
}

TEST(WindowScale, WidthBoundAndFrames) {
  // A narrow, tall area: the width is the tighter bound.
  EXPECT_FLOAT_EQ(work_area_scale(WorkArea{800, 2000}), 800 * 0.91f / 646);
  // Frames count towards the outer size; sums saturate.
  EXPECT_EQ(outer_size({714, 983}, {2, 3, 30, 4}), (PixelSize{719, 1017}));
  EXPECT_EQ(outer_size({4294967290u, 10}, {10, 0, 0, 0}), (PixelSize{4294967295u, 10}));
  // Larger than the area on one axis: that axis goes to 0, never below.
  EXPECT_EQ(centred_position({500, 2000}, {714, 983}), (PixelPoint{0, 508}));
  EXPECT_EQ(centred_position({715, 984}, {714, 983}), (PixelPoint{0, 0}));
  EXPECT_EQ(centred_position({718, 987}, {714, 983}), (PixelPoint{2, 2}));
}

TEST(WindowDrag, PointerLessScaledGrab) {
  struct Case {
    std::int32_t root_x, root_y;
    double grab_x, grab_y, scale;
    PixelPoint expected;
  } cases[] = {
      {500, 400, 100, 20, 1.0, {400, 380}},
      {500, 400, 100, 20, 1.1055, {389, 378}},      // 110.55 -> 111, 22.11 -> 22
      {500, 400, 10.5, 2.5, 1.0, {489, 397}},       // halves away from zero
      {500, 400, -10.5, -2.5, 1.0, {511, 403}},
      {0, 0, 300, 300, 3.0, {-900, -900}},
      {-2147483647, 0, 1e12, 0, 1.0, {-2147483647 - 1, 0}},  // saturates
  };
  for (const Case &c : cases)
    EXPECT_EQ(drag_position(c.root_x, c.root_y, c.grab_x, c.grab_y, c.scale), c.expected)
        << c.grab_x << " " << c.scale;
}

// A property reply as the X server's bytes: the 32-byte header, then the
// words that follow it. `length` is what the header claims about them.
std::vector<std::uint32_t> property_reply(std::uint8_t format, xcb_atom_t type, std::uint32_t length,
                                          std::uint32_t value_len, std::vector<std::uint32_t> words) {
  std::vector<std::uint32_t> buffer(8 + words.size());
  xcb_get_property_reply_t header{};
  header.response_type = 1;
  header.format = format;
  header.length = length;
  header.type = type;
  header.value_len = value_len;
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + 8, words.data(), words.size() * sizeof(std::uint32_t));
  return buffer;
}

TEST(WorkAreaReply, ReadOnlyWhatTheReplyCarries) {
  const std::vector<std::uint32_t> values = {0, 40, 1920, 1000};
  struct Case {
    const char *what;
    std::vector<std::uint32_t> bytes;
    std::optional<WorkArea> area;
  } cases[] = {
      {"four values", property_reply(32, XCB_ATOM_CARDINAL, 4, 4, values), WorkArea{1920, 1000}},
      {"eight values (two desktops)", property_reply(32, XCB_ATOM_CARDINAL, 8, 8, {0, 40, 1920, 1000, 0, 0, 800, 600}),
       WorkArea{1920, 1000}},
      // The value length claims four values, the reply holds fewer words.
      {"no words", property_reply(32, XCB_ATOM_CARDINAL, 0, 4, values), std::nullopt},
      {"three words", property_reply(32, XCB_ATOM_CARDINAL, 3, 4, values), std::nullopt},
      {"three values", property_reply(32, XCB_ATOM_CARDINAL, 4, 3, values), std::nullopt},
      {"format 8", property_reply(8, XCB_ATOM_CARDINAL, 4, 16, values), std::nullopt},
      {"format 16", property_reply(16, XCB_ATOM_CARDINAL, 4, 8, values), std::nullopt},
      {"type ATOM", property_reply(32, XCB_ATOM_ATOM, 4, 4, values), std::nullopt},
      {"width 0", property_reply(32, XCB_ATOM_CARDINAL, 4, 4, {0, 0, 0, 1080}), std::nullopt},
      {"height 0", property_reply(32, XCB_ATOM_CARDINAL, 4, 4, {0, 0, 1920, 0}), std::nullopt},
  };
  for (const Case &c : cases) {
    const auto &reply = *reinterpret_cast<const xcb_get_property_reply_t *>(c.bytes.data());
    EXPECT_EQ(work_area_from_reply(reply), c.area) << c.what;
    EXPECT_EQ(four_cardinals(reply).has_value(), c.area.has_value() || std::string(c.what).find(" 0") != std::string::npos)
        << c.what;
  }
}

TEST(StartupChecks, ScaleFactorText) {
  EXPECT_EQ(scale_from_text("2"), 2.0f);
  EXPECT_EQ(scale_from_text("1.1055"), 1.1055f);
  for (const char *bad : {"abc", "0", "-1", "", "2x", " 2", "nan"}) EXPECT_FALSE(scale_from_text(bad)) << bad;
}

TEST(StartupChecks, PrivilegeTable) {
  struct Case {
    std::optional<std::string> uid, cap_eff;
    bool core_caps;
    bool privileged;
  } cases[] = {
      {"0\t0\t0\t0", "0000000000000000", false, true},
      {"+0 0 0 0", std::nullopt, false, true},
      {"1000\t1000\t1000\t1000", "0000000000001000", false, true},
      {"1000\t1000", "+1000", false, true},
      {"1000\t1000", "000001ffffffffff", false, true},
      {"1000\t1000", "0000000000000000", false, false},
      {"1000\t1000", "", false, false},
      {"1000\t1000", "00000000000010g0", false, false},
      {"1000\t1000", "10000000000000000000", false, false},  // more than 16 digits
      {"1000\t1000", std::nullopt, false, false},
      {std::nullopt, std::nullopt, false, false},
      {"x", "0000000000000000", false, false},
      {"1000", "0000000000000000", true, true},  // the programs beside this one hold the capability
  };
  for (const Case &c : cases)
    EXPECT_EQ(tunnel_privileged(c.uid, c.cap_eff, c.core_caps), c.privileged)
        << c.uid.value_or("-") << " / " << c.cap_eff.value_or("-");
  EXPECT_FALSE(file_has_net_admin("/nonexistent/ravucore"));
  const TunnelPrograms programs = tunnel_programs("/opt/ravu/");
  EXPECT_EQ(programs.core, "/opt/ravu/ravucore");
  EXPECT_EQ(programs.engine, "/opt/ravu/ravuengine");
  const std::string warning = privilege_warning(programs);
  EXPECT_NE(warning.find("packaging/install.sh"), std::string::npos);
  EXPECT_NE(warning.find("sudo setcap cap_net_admin,cap_net_raw+ep /opt/ravu/ravucore "
                         "cap_net_admin,cap_net_raw+ep /opt/ravu/ravuengine"),
            std::string::npos)
      << warning;
}

// Real file capabilities on the two programs: the engine makes the TUN
// device itself, so the core's alone are not enough.
TEST(StartupChecks, BothTunnelProgramsNeedTheCapability) {
  RAVU_REQUIRE_ROOT();
  if (::access("/usr/sbin/setcap", X_OK) != 0 && ::access("/sbin/setcap", X_OK) != 0)
    GTEST_SKIP() << "setcap is not installed (libcap2-bin)";
  struct Case {
    const char *core_caps, *engine_caps;  // nullptr: none set
    bool privileged;
  } cases[] = {
      {nullptr, nullptr, false},
      {"cap_net_admin,cap_net_raw+ep", nullptr, false},
      {nullptr, "cap_net_admin,cap_net_raw+ep", false},
      {"cap_net_admin,cap_net_raw+ep", "cap_net_raw+ep", false},
      {"cap_net_admin,cap_net_raw+p", "cap_net_admin,cap_net_raw+ep", false},  // not effective
      {"cap_net_admin,cap_net_raw+ep", "cap_net_admin,cap_net_raw+ep", true},
      {"cap_net_admin+ep", "cap_net_admin+ep", true},
  };
  for (const Case &c : cases) {
    TempDir dir;
    const TunnelPrograms programs = tunnel_programs(dir.path());
    for (const auto &[path, caps] : {std::pair{programs.core, c.core_caps}, std::pair{programs.engine, c.engine_caps}}) {
      dir.write(std::filesystem::path(path).filename().string(), "#!/bin/sh\n", 0755);
      if (caps) ASSERT_EQ(std::system(("setcap " + std::string(caps) + " '" + path + "'").c_str()), 0) << caps;
    }
    const std::string label = std::string(c.core_caps ? c.core_caps : "-") + " / " + (c.engine_caps ? c.engine_caps : "-");
    EXPECT_EQ(programs_have_net_admin(programs), c.privileged) << label;
    EXPECT_EQ(tunnel_privileged("1000\t1000", "0000000000000000", programs_have_net_admin(programs)), c.privileged)
        << label;
  }
  // An engine that is not there at all.
  TempDir dir;
  const TunnelPrograms programs = tunnel_programs(dir.path());
  dir.write("ravucore", "#!/bin/sh\n", 0755);
  ASSERT_EQ(std::system(("setcap cap_net_admin,cap_net_raw+ep '" + programs.core + "'").c_str()), 0);
  EXPECT_FALSE(programs_have_net_admin(programs));
}

TEST(StartupChecks, DisplayProblems) {
  ScopedEnv env;
  env.unset("DISPLAY");
  env.unset("WAYLAND_DISPLAY");
  env.unset("QT_QPA_PLATFORM");
  EXPECT_TRUE(display_problem());
  env.set("DISPLAY", ":87");
  ASSERT_NE(::access("/tmp/.X11-unix/X87", F_OK), 0) << "a display :87 exists here";
  EXPECT_TRUE(display_problem());
  env.unset("DISPLAY");
  env.set("QT_QPA_PLATFORM", "xcb");
  EXPECT_TRUE(display_problem());
  env.set("QT_QPA_PLATFORM", "offscreen");
  EXPECT_FALSE(display_problem());
}

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class SingleInstance : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv env{{{"XDG_RUNTIME_DIR", dir.path().c_str()}}};
};

TEST_F(SingleInstance, RuntimeFilePlaces) {
  EXPECT_EQ(lock_file_path(), dir.file("ravu-connect.lock"));
  EXPECT_EQ(show_file_path(), dir.file("ravu-connect.show"));
  env.set("XDG_RUNTIME_DIR", "");
  EXPECT_EQ(lock_file_path(), "ravu-connect.lock");
  env.unset("XDG_RUNTIME_DIR");
  env.set("TMPDIR", dir.path());
  // The shared temporary directory: the user id keeps users apart.
  EXPECT_EQ(show_file_path(), dir.file("ravu-connect-" + std::to_string(::getuid()) + ".show"));
}

TEST_F(SingleInstance, LockIsExclusiveAndNotInherited) {
  // A lock on another open file description stands for another process.
  int other = ::open(dir.file("ravu-connect.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(take_instance_lock(), InstanceLock::HeldElsewhere);
  ::close(other);
  EXPECT_EQ(take_instance_lock(), InstanceLock::Taken);
  // Every descriptor of the lock file is close-on-exec.
  bool found = false;
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (std::string(target) != dir.file("ravu-connect.lock")) continue;
    found = true;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_TRUE(found);
}

TEST_F(SingleInstance, UnlockableFileSystemRunsUnprotected) {
  // A directory cannot be opened for writing: no protection, no hand-over.
  ::mkdir(dir.file("ravu-connect.lock").c_str(), 0700);
  EXPECT_EQ(take_instance_lock(), InstanceLock::Unprotected);
}

TEST_F(SingleInstance, ShowFileNeverFollowsALink) {
  ::symlink(dir.file("target").c_str(), dir.file("ravu-connect.show").c_str());
  request_show();
  EXPECT_NE(::access(dir.file("target").c_str(), F_OK), 0);
  ::unlink(dir.file("ravu-connect.show").c_str());
  request_show();
  EXPECT_EQ(ravu::test::read_file(dir.file("ravu-connect.show")), "1");
}

TEST_F(SingleInstance, WatcherPostsOncePerRequestAndDropsLeftovers) {
  dir.write("ravu-connect.show", "left over");
  std::atomic<int> requests{0};
  std::unique_ptr<ShowWatcher> watcher = start_show_watcher(qt_ui_poster(), [&] { ++requests; }, 20ms);
  ASSERT_TRUE(watcher);
  EXPECT_NE(::access(show_file_path().c_str(), F_OK), 0) << "the leftover is removed before watching";
  spin(100);
  EXPECT_EQ(requests, 0);
  dir.write("ravu-connect.show", "");  // any content, even none, asks
  QElapsedTimer t;
  t.start();
  while (requests == 0 && t.elapsed() < 2000) spin(5);
  spin(100);
  EXPECT_EQ(requests, 1);
  EXPECT_NE(::access(show_file_path().c_str(), F_OK), 0);
}

// The program stops the watcher before its application object goes: once
// stop() returns, the thread and everything it holds are gone, and a post
// that was under way has finished.
TEST_F(SingleInstance, StoppedWatcherHasEnded) {
  auto token = std::make_shared<int>(0);  // held by the watcher's poster
  std::atomic<bool> in_post{false};
  std::atomic<int> posts{0};
  UiPoster post = [token, &in_post, &posts](std::function<void()>) {
    in_post = true;
    std::this_thread::sleep_for(50ms);  // a slow post: stop() must wait for it
    ++posts;
    in_post = false;
  };
  std::unique_ptr<ShowWatcher> watcher = start_show_watcher(std::move(post), [] {}, 10ms);
  ASSERT_TRUE(watcher);
  EXPECT_GT(token.use_count(), 1);
  dir.write("ravu-connect.show", "1");
  QElapsedTimer t;
  t.start();
  while (!in_post && posts == 0 && t.elapsed() < 5000) std::this_thread::yield();
  watcher->stop();
  EXPECT_FALSE(in_post);
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(token.use_count(), 1) << "the thread still holds its poster";
  watcher.reset();  // a second stop is harmless

  // A long period does not keep stop() waiting for the next look.
  watcher = start_show_watcher([token](std::function<void()>) {}, [] {}, std::chrono::hours(1));
  ASSERT_TRUE(watcher);
  watcher.reset();
  EXPECT_EQ(token.use_count(), 1);
}

// Another user's process holding the lock on a file it made in the shared
// temporary directory.
class ForeignRuntimeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    RAVU_REQUIRE_ROOT();
    ASSERT_TRUE(set_log_file(dir.file("log")));
  }
  void TearDown() override {
    if (holder > 0) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
    set_log_file("");  // back to standard error
  }
  // Makes `path` as the user 65534 would; with `hold`, a child process keeps it locked.
  void foreign_file(const std::string &path, bool hold) {
    // Put in place whole, so that no one sees it as ours first.
    const std::string made = path + ".new";
    int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ASSERT_EQ(::rename(made.c_str(), path.c_str()), 0);
    if (!hold) {
      ::close(fd);
      return;
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      int locked = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (locked < 0 || ::flock(locked, LOCK_EX) != 0) ::_exit(1);
      if (::write(ready[1], "1", 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(fd);
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the holder took the lock";
    ::close(ready[0]);
  }
  // Runs `step` as the user 65534 in a child process, with the directory made
  // sticky and open to all as the shared temporary directory: root may open
  // anything, and the sticky directory's protections apply to others only.
  // The child's exit status, or -1.
  int as_other_user(int (*step)()) {
    EXPECT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    EXPECT_EQ(::chmod(dir.file("log").c_str(), 0666), 0);
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(90);
      ::_exit(step());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(ravu::test::read_file(dir.file("log")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir;
  ScopedEnv env{{{"TMPDIR", dir.path().c_str()}}};
  pid_t holder = -1;
};

TEST_F(ForeignRuntimeFiles, LockFileOfAnotherUserRunsUnprotected) {
  env.unset("XDG_RUNTIME_DIR");
  foreign_file(lock_file_path(), true);
  EXPECT_EQ(take_instance_lock(), InstanceLock::Unprotected) << "no hand-over to the other user's holder";
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[ravu] " + lock_file_path() + " — не обычный файл этого пользователя", 0), 0u) << lines[0];

  // A link to a file of our own is not followed either.
  ::unlink(lock_file_path().c_str());
  dir.write("own.lock", "");
  ASSERT_EQ(::symlink(dir.file("own.lock").c_str(), lock_file_path().c_str()), 0);
  EXPECT_EQ(take_instance_lock(), InstanceLock::Unprotected);
  EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(ForeignRuntimeFiles, ShowFileOfAnotherUserIsNeitherWrittenNorTaken) {
  env.unset("XDG_RUNTIME_DIR");
  std::atomic<int> requests{0};
  std::unique_ptr<ShowWatcher> watcher =
      start_show_watcher([&](std::function<void()>) { ++requests; }, [] {}, 10ms);
  ASSERT_TRUE(watcher);
  foreign_file(show_file_path(), false);
  request_show();
  EXPECT_EQ(ravu::test::read_file(show_file_path()), "x") << "another user's file is not written";
  // The watcher says once that it leaves the file alone.
  QElapsedTimer t;
  t.start();
  while (log_lines().size() < 2 && t.elapsed() < 5000) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(log_lines().size(), 2u) << ravu::test::read_file(dir.file("log"));
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(::access(show_file_path().c_str(), F_OK), 0);
  watcher.reset();
  EXPECT_EQ(log_lines().size(), 2u) << "one line, not one per look";
}

// A FIFO of another user at the show file's name (the shared temporary
// directory, fs.protected_fifos at 0): a second start neither waits for a
// reader nor writes into it, and says so once.
TEST_F(ForeignRuntimeFiles, ShowFileThatIsAFifoDoesNotHoldTheStart) {
  env.unset("XDG_RUNTIME_DIR");
  ASSERT_EQ(::mkfifo(show_file_path().c_str(), 0666), 0);
  ASSERT_EQ(::chown(show_file_path().c_str(), 65534, 65534), 0);
  std::future<void> asked = std::async(std::launch::async, request_show);
  if (asked.wait_for(2s) != std::future_status::ready) {
    // Let the blocked writer go before failing.
    int reader = ::open(show_file_path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    asked.wait();
    ::close(reader);
    FAIL() << "the second start waited on the FIFO";
  }
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u) << ravu::test::read_file(dir.file("log"));
  EXPECT_EQ(lines[0].rfind("[ravu] " + show_file_path() + " — не обычный файл этого пользователя", 0), 0u) << lines[0];
  struct stat st{};
  ASSERT_EQ(::lstat(show_file_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Another user's lock file that this user may not open (0644, as made with
// the usual umask): the start runs unprotected and says so, as for the
// other refusals.
TEST_F(ForeignRuntimeFiles, LockFileThisUserMayNotOpenIsSaid) {
  env.unset("XDG_RUNTIME_DIR");
  // The name the start as 65534 looks for, made by root.
  const std::string lock = dir.file("ravu-connect-65534.lock");
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
  EXPECT_EQ(as_other_user([] { return int(take_instance_lock()); }), int(InstanceLock::Unprotected));
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u) << ravu::test::read_file(dir.file("log"));
  EXPECT_EQ(lines[0].rfind("[ravu] не удалось открыть " + lock + ": ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" — работаем без защиты от второго запуска"), std::string::npos) << lines[0];
}

// A show file a second start may not open: root's file of mode 0644, or, in
// a sticky directory open to all, another user's file or FIFO when
// fs.protected_regular or fs.protected_fifos keeps O_CREAT from it. The
// start says once that its request went nowhere, as for the other refusals,
// and leaves the file as it was. With the setting at 0, the file or FIFO
// opens (or, without a reader, does not) and is refused as foreign.
TEST_F(ForeignRuntimeFiles, ShowFileThisUserMayNotOpenIsSaid) {
  env.unset("XDG_RUNTIME_DIR");
  auto setting = [](const char *name) {
    std::string text = ravu::test::read_file(std::string("/proc/sys/fs/") + name);
    return !text.empty() && text[0] != '0';
  };
  const struct {
    const char *what;
    bool fifo;
    uid_t owner;
    mode_t mode;
    bool refused;  // the open fails with EACCES
  } cases[] = {
      {"root's file, 0644", false, 0, 0644, true},
      {"another user's file, 0666", false, 65533, 0666, setting("protected_regular")},
      {"another user's FIFO, 0666", true, 65533, 0666, setting("protected_fifos")},
  };
  // The name the start as 65534 looks for.
  const std::string show = dir.file("ravu-connect-65534.show");
  size_t seen = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(show.c_str());
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(show.c_str(), 0600), 0);
    } else {
      dir.write("ravu-connect-65534.show", "x");
    }
    ASSERT_EQ(::chown(show.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(show.c_str(), c.mode), 0);
    EXPECT_EQ(as_other_user([] {
                request_show();
                return 0;
              }),
              0);
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), ++seen) << ravu::test::read_file(dir.file("log"));
    const std::string expected =
        c.refused ? "[ravu] не удалось открыть " + show + ": " + std::strerror(EACCES) + " — запрос показа не передан"
                  : "[ravu] " + show + " — не обычный файл этого пользователя: запрос показа не передан";
    EXPECT_EQ(lines.back(), expected);
    struct stat st{};
    ASSERT_EQ(::lstat(show.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    if (c.fifo) {
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    } else {
      EXPECT_EQ(ravu::test::read_file(show), "x") << "the file is not written";
    }
  }
}

}  // namespace
