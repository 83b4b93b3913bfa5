// The pixel arithmetic of scaling, placing and dragging the window, the
// start-up checks on fixture texts, and the single-instance files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <thread>

#include "app/startup.h"
#include "app/ui_poster.h"
#include "linux/single_instance.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "window/work_area.h"

using namespace ravu::desktop;
using ravu::test::TempDir;
using test::ScopedEnv;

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
      {"1000", "0000000000000000", true, true},  // the core beside the program holds the capability
  };
  for (const Case &c : cases)
    EXPECT_EQ(tunnel_privileged(c.uid, c.cap_eff, c.core_caps), c.privileged)
        << c.uid.value_or("-") << " / " << c.cap_eff.value_or("-");
  EXPECT_FALSE(file_has_net_admin("/nonexistent/ravucore"));
  const std::string warning = privilege_warning("/opt/ravu/ravucore");
  EXPECT_NE(warning.find("packaging/install.sh"), std::string::npos);
  EXPECT_NE(warning.find("setcap cap_net_admin,cap_net_raw+ep /opt/ravu/ravucore"), std::string::npos);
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
  static std::atomic<int> requests{0};  // the watcher thread outlives the test
  requests = 0;
  ASSERT_TRUE(start_show_watcher(qt_ui_poster(), [] { ++requests; }, std::chrono::milliseconds(20)));
  EXPECT_NE(::access(show_file_path().c_str(), F_OK), 0) << "the leftover is removed before watching";
  auto spin = [](int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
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

}  // namespace
