#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/running_scan.h"
#include "fake_gui_app.h"
#include "temp_dir.h"

namespace ravu::core {
namespace {

constexpr const char* kGtkLine =
    "7f0000000000-7f0000001000 r-xp 00000000 08:01 123 /usr/lib/x86_64-linux-gnu/libgtk-3.so.0.2406.32\n";
constexpr const char* kPlainLine = "7f0000000000-7f0000001000 r-xp 00000000 08:01 123 /usr/lib/libc.so.6\n";

struct FakeProcess {
  const char* entry;    // directory name under the fake /proc
  const char* exe;      // link target; nullptr for no link
  std::string maps;     // "<none>" for no maps file
  bool listed;
};

const FakeProcess kProcesses[] = {
    {"101", "/usr/bin/firefox", std::string(kPlainLine) + kGtkLine, true},
    {"102", "/usr/local/bin/tool", "x /opt/qt/lib/libQt6Gui.so.6\n", true},
    {"103", "/opt/App/bin/Viewer", "x /usr/lib/libwayland-client.so.0\n", true},
    {"+104", "/home/u/bin/plus", "x /libX11.so.6\n", true},
    {"105", "/usr/lib/firefox/firefox", kGtkLine, false},
    {"106", "/usr/libexec/gui-thing", kGtkLine, false},
    {"107", "/opt/vendor/Lib/app", kGtkLine, false},
    {"108", "/opt/vendor/lib64/app", kGtkLine, false},
    {"109", "/usr/bin/gnome-shell", kGtkLine, false},
    {"110", "/opt/x/Xorg", kGtkLine, false},
    {"111", "/usr/bin/editor (deleted)", kGtkLine, false},
    {"112", "/usr/bin/bash", kPlainLine, false},
    {"113", "/usr/bin/nomaps", "<none>", false},
    {"114", "/usr/bin/app-uninstaller", kGtkLine, false},
    {"115", "/usr/bin/upper", "x /LIBGTK-3.so\n", false},
    {"116", "/usr/bin/badmap", "x \xff\xfe\n" + std::string(kGtkLine), false},
    {"117", "/usr/bin/mapthenbad", std::string(kGtkLine) + "x \xff\n", true},
    {"118", nullptr, kGtkLine, false},
    {"119", "/usr/bin/firefox", kGtkLine, true},  // a second process of one program
    {"4242", "/usr/bin/own", kGtkLine, false},    // the scanning process itself
    {"abc", "/usr/bin/named", kGtkLine, false},
    {"12a", "/usr/bin/mixed", kGtkLine, false},
    {"4294967296", "/usr/bin/overflow", kGtkLine, false},
    {"-5", "/usr/bin/negative", kGtkLine, false},
    {"+", "/usr/bin/sign", kGtkLine, false},
};

TEST(RunningScan, FiltersAFakeProcessTable) {
  test::TempDir d;
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& p : kProcesses) {
    std::string dir = d.file(std::string("proc/") + p.entry);
    std::filesystem::create_directories(dir);
    if (p.exe) {
      ASSERT_EQ(::symlink(p.exe, (dir + "/exe").c_str()), 0);
    }
    if (p.maps != "<none>") d.write(std::string("proc/") + p.entry + "/maps", p.maps);
    if (p.listed) {
      std::string exe = p.exe;
      expected.emplace_back(exe.substr(exe.rfind('/') + 1), exe);
    }
  }
  d.write("proc/120", "a file, not a process");
  ASSERT_EQ(::symlink("101", d.file("proc/121").c_str()), 0);  // not a directory entry

  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& item : scan_running_apps_in(d.file("proc"), 4242)) {
    EXPECT_EQ(item.icon, "");
    got.emplace_back(item.name, item.exe_path);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST(RunningScan, MissingProcGivesNothing) {
  EXPECT_TRUE(scan_running_apps_in("/nonexistent-proc", 1).empty());
}

std::string self_exe() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

bool lists(const std::vector<AppItem>& items, const std::string& exe) {
  return std::any_of(items.begin(), items.end(), [&](const AppItem& a) { return a.exe_path == exe; });
}

class RunningHelper : public ::testing::Test {
 protected:
  std::string copy_helper(const std::string& name) { return test::copy_fake_gui_app(dir, name); }
  std::unique_ptr<test::ChildProcess> start(const std::string& exe, const std::string& mapped) {
    return test::start_fake_gui_app(dir, exe, mapped);
  }
  test::TempDir dir;
};

TEST_F(RunningHelper, ProcessMappingAGuiLibraryIsListed) {
  std::string exe = copy_helper("Fake Viewer");
  auto child = start(exe, "gtk/libgtk-3.so.0");
  auto items = scan_running_apps();
  auto it = std::find_if(items.begin(), items.end(), [&](const AppItem& a) { return a.exe_path == exe; });
  ASSERT_NE(it, items.end());
  EXPECT_EQ(it->name, "Fake Viewer");
}

TEST_F(RunningHelper, ProcessWithoutAGuiLibraryIsNot) {
  std::string exe = copy_helper("fake_cli");
  auto child = start(exe, "plain/libgtk3-lookalike.so");
  EXPECT_FALSE(lists(scan_running_apps(), exe));
}

TEST_F(RunningHelper, DeletedProgramIsDropped) {
  std::string exe = copy_helper("fake_doomed");
  auto child = start(exe, "qt/libQt5Gui.so.5");
  EXPECT_TRUE(lists(scan_running_apps(), exe));
  ASSERT_EQ(::unlink(exe.c_str()), 0);
  auto items = scan_running_apps();
  EXPECT_FALSE(lists(items, exe));
  EXPECT_FALSE(lists(items, exe + " (deleted)"));
}

TEST_F(RunningHelper, OwnProcessIsNeverListed) {
  std::string marker = dir.write("own/libX11.so.6", std::string(4096, '\0'));
  int fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* map = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  EXPECT_FALSE(lists(scan_running_apps(), self_exe()));
  ::munmap(map, 4096);
  ::close(fd);
}

}  // namespace
}  // namespace ravu::core
