// The four application methods of a real core, over fixture trees named by
// XDG_DATA_HOME, XDG_DATA_DIRS, HOME and PATH. The core reads some of these
// once per process, so every case starts its own core.
#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "core_harness.h"
#include "fake_gui_app.h"
#include "temp_dir.h"

namespace ravu::test {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr const char* kScanLine = "[apps] скан: ";

std::string entry(const std::string& name, const std::string& exec, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

std::string data_url(const std::string& type, const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return "data:" + type + ";base64," + out;
}

// The items of a reply whose executable lies under `root`: the host's own
// running programs (other tests among them) are left aside.
json items_under(const json& reply, const std::string& root) {
  json out = json::array();
  for (const auto& item : reply.at("result").at("apps"))
    if (item.at("exe_path").get<std::string>().starts_with(root + "/")) out.push_back(item);
  return out;
}

Strings names_of(const json& items) {
  Strings out;
  for (const auto& item : items) out.push_back(item.at("name"));
  return out;
}

// How often the scan's timing line was logged: waits for `expected` lines,
// then up to `settle` for one more (the log and the replies travel on
// different pipes).
std::size_t scan_lines(CoreHarness& core, std::size_t expected, std::chrono::milliseconds settle = 300ms) {
  auto count = [&] {
    std::string text = core.process->stderr_text();
    std::size_t n = 0;
    for (std::size_t pos = 0; (pos = text.find(kScanLine, pos)) != std::string::npos; ++pos) ++n;
    return n;
  };
  auto wait_until = [&](std::size_t n, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (count() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  };
  wait_until(expected, 5s);
  wait_until(expected + 1, settle);
  return count();
}

CoreOptions options_for(const TempDir& tree, std::vector<std::pair<std::string, std::string>> env,
                        Strings unset = {}) {
  CoreOptions o;
  o.env = std::move(env);
  o.env.emplace_back("PATH", tree.file("bin"));
  o.unset_env = std::move(unset);
  return o;
}

class CoreApps : public ::testing::Test {
 protected:
  void SetUp() override { RAVU_REQUIRE_ROOT(); }
  std::string program(const std::string& name) { return tree.write("bin/" + name, "#!/bin/sh\n", 0755); }
  TempDir tree;
};

TEST_F(CoreApps, InstalledListWithIconsMaskingOrderAndOwnProgramsLeftOut) {
  CoreHarness core(options_for(tree, {{"XDG_DATA_DIRS", tree.file("d1") + ":" + tree.file("d2")}},
                               {"XDG_DATA_HOME"}));
  const TempDir& home = core.home;
  for (const char* p : {"alpha", "ALPHA", "ed-prog", "yolka", "hidden"}) program(p);
  std::string viewer = tree.write("opt/viewer", "", 0755);
  std::string viewer_icon = tree.write("art/viewer.svg", "<svg>viewer</svg>");
  home.write(".local/share/applications/viewer.desktop", entry("viewer", viewer, "Icon=" + viewer_icon + "\n"));
  tree.write("d2/applications/viewer.desktop", entry("Masked", viewer));
  tree.write("d1/applications/alpha.desktop", entry("Alpha", "alpha %U"));
  tree.write("d2/applications/alpha.desktop", entry("Alpha Later", "alpha"));
  tree.write("d2/applications/alpha-dup.desktop", entry("Alpha Dup", tree.file("bin/ALPHA")));
  tree.write("d1/applications/editor.desktop", entry("Zed Editor", "ed-prog %F", "Icon=ravu-fx-editor\n"));
  home.write(".icons/hicolor/32x32/apps/ravu-fx-editor.png", "home icon");
  tree.write("d1/icons/hicolor/128x128/apps/ravu-fx-editor.png", "later base");
  tree.write("d2/applications/yolka.desktop", entry("Ёлка", "yolka"));
  tree.write("d2/applications/hidden.desktop", entry("Hidden", "hidden", "NoDisplay=true\n"));
  tree.write("d1/applications/uninstall.desktop", entry("Uninstall Alpha", "alpha"));
  tree.write("d1/applications/core.desktop", entry("Core", std::string(RAVU_BIN_DIR) + "/ravucore"));

  auto reply = core.call(1, "scan_apps");
  ASSERT_TRUE(reply);
  json expected = json::array({
      {{"exe_path", tree.file("bin/alpha")}, {"name", "Alpha"}},
      {{"exe_path", viewer}, {"icon", data_url("image/svg+xml", "<svg>viewer</svg>")}, {"name", "viewer"}},
      {{"exe_path", tree.file("bin/ed-prog")}, {"icon", data_url("image/png", "home icon")}, {"name", "Zed Editor"}},
      {{"exe_path", tree.file("bin/yolka")}, {"name", "Ёлка"}},
  });
  EXPECT_EQ(items_under(*reply, tree.path()), expected);
  for (const auto& item : reply->at("result").at("apps"))
    EXPECT_NE(item.at("exe_path"), std::string(RAVU_BIN_DIR) + "/ravucore");
  EXPECT_EQ(scan_lines(core, 1, 0ms), 1u);
}

struct DirCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> env;  // "{T}" stands for the tree
  Strings unset;
  bool system_binds;
  Strings names;
};

const DirCase kDirCases[] = {
    {"data_home_set", {{"XDG_DATA_HOME", "{T}/xdg"}, {"XDG_DATA_DIRS", "{T}/d1"}}, {}, false, {"One", "Xdg Home"}},
    {"data_home_unset", {{"XDG_DATA_DIRS", "{T}/d1"}}, {"XDG_DATA_HOME"}, false, {"Home", "One"}},
    {"data_home_empty", {{"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", "{T}/d1"}}, {}, false, {"Home", "One"}},
    {"data_dirs_separators_only", {{"XDG_DATA_DIRS", ":"}}, {"XDG_DATA_HOME"}, false, {"Home"}},
    {"data_dirs_unset", {}, {"XDG_DATA_HOME", "XDG_DATA_DIRS"}, true, {"Home", "Local Share", "Usr Share"}},
    {"data_dirs_empty", {{"XDG_DATA_DIRS", ""}}, {"XDG_DATA_HOME"}, true, {"Home", "Local Share", "Usr Share"}},
    {"data_dirs_not_utf8", {{"XDG_DATA_DIRS", "{T}/d1\xff"}}, {"XDG_DATA_HOME"}, true,
     {"Home", "Local Share", "Usr Share"}},
};

class CoreAppDirs : public ::testing::TestWithParam<DirCase> {};

TEST_P(CoreAppDirs, ScansTheDirectoriesTheEnvironmentNames) {
  RAVU_REQUIRE_ROOT();
  const DirCase& c = GetParam();
  TempDir tree;
  auto expand = [&](std::string s) {
    auto pos = s.find("{T}");
    return pos == std::string::npos ? s : s.replace(pos, 3, tree.path());
  };
  CoreOptions o;
  for (const auto& [k, v] : c.env) o.env.emplace_back(k, expand(v));
  o.env.emplace_back("PATH", tree.file("bin"));
  o.unset_env = c.unset;
  tree.write("local/applications/ls.desktop", entry("Local Share", "p-ls"));
  tree.write("usr/u.desktop", entry("Usr Share", "p-us"));
  ::mkdir(tree.file("pixmaps").c_str(), 0755);
  if (c.system_binds)
    o.binds = {{tree.file("local"), "/usr/local/share"},
               {tree.file("usr"), "/usr/share/applications"},
               {tree.file("pixmaps"), "/usr/share/pixmaps"}};
  CoreHarness core(o);
  for (const char* p : {"p-home", "p-xdg", "p-one", "p-ls", "p-us"}) tree.write(std::string("bin/") + p, "", 0755);
  core.home.write(".local/share/applications/h.desktop", entry("Home", "p-home"));
  tree.write("xdg/applications/x.desktop", entry("Xdg Home", "p-xdg"));
  tree.write("d1/applications/one.desktop", entry("One", "p-one"));

  auto reply = core.call(1, "scan_apps");
  ASSERT_TRUE(reply);
  EXPECT_EQ(names_of(items_under(*reply, tree.path())), c.names);
}

INSTANTIATE_TEST_SUITE_P(Table, CoreAppDirs, ::testing::ValuesIn(kDirCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(CoreApps, PixmapsFolderIsABaseAndAFallback) {
  CoreOptions o = options_for(tree, {{"XDG_DATA_DIRS", tree.file("d1")}}, {"XDG_DATA_HOME"});
  o.binds = {{tree.file("pixmaps"), "/usr/share/pixmaps"}};
  tree.write("pixmaps/ravu-fx-flat.png", "flat");
  tree.write("pixmaps/hicolor/48x48/apps/ravu-fx-themed.svg", "themed");
  CoreHarness core(o);
  program("flat");
  program("themed");
  tree.write("d1/applications/flat.desktop", entry("Flat", "flat", "Icon=ravu-fx-flat\n"));
  tree.write("d1/applications/themed.desktop", entry("Themed", "themed", "Icon=ravu-fx-themed\n"));
  auto reply = core.call(1, "scan_apps");
  ASSERT_TRUE(reply);
  auto items = items_under(*reply, tree.path());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].value("icon", ""), data_url("image/png", "flat"));
  EXPECT_EQ(items[1].value("icon", ""), data_url("image/svg+xml", "themed"));
}

TEST_F(CoreApps, CacheAnswersUntilReleased) {
  CoreHarness core(options_for(tree, {{"XDG_DATA_DIRS", tree.file("d1")}}, {"XDG_DATA_HOME"}));
  program("first");
  program("second");
  tree.write("d1/applications/first.desktop", entry("First", "first"));

  auto release = core.call(1, "release_apps_cache");  // nothing cached yet
  ASSERT_TRUE(release);
  EXPECT_EQ(release->at("result"), json({{"ok", true}}));

  auto one = core.call(2, "scan_apps");
  ASSERT_TRUE(one);
  tree.write("d1/applications/second.desktop", entry("Second", "second"));
  auto two = core.call(3, "scan_apps");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->at("result"), one->at("result"));
  EXPECT_EQ(names_of(items_under(*two, tree.path())), Strings{"First"});
  EXPECT_EQ(scan_lines(core, 1), 1u);

  ASSERT_EQ(core.call(4, "release_apps_cache")->at("result"), json({{"ok", true}}));
  auto three = core.call(5, "scan_apps");
  ASSERT_TRUE(three);
  EXPECT_EQ(names_of(items_under(*three, tree.path())), (Strings{"First", "Second"}));
  EXPECT_EQ(scan_lines(core, 2), 2u);
}

TEST_F(CoreApps, PrewarmThenScanCostsOneScan) {
  CoreHarness core(options_for(tree, {{"XDG_DATA_DIRS", tree.file("d1")}}, {"XDG_DATA_HOME"}));
  const int kEntries = 400;  // enough that the scan is still running when "scan_apps" comes
  for (int i = 0; i < kEntries; ++i) {
    std::string n = std::to_string(i);
    program("p" + n);
    tree.write("d1/applications/e" + n + ".desktop", entry("App " + n, "p" + n, "Icon=ravu-fx-" + n + "\n"));
    tree.write("d1/icons/hicolor/32x32/apps/ravu-fx-" + n + ".png", n);
  }
  core.send(1, "prewarm_apps");
  core.send(2, "prewarm_apps");
  core.send(3, "scan_apps");
  core.send(4, "prewarm_apps");
  for (int id : {1, 2, 4}) {
    auto r = core.reply(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at("result"), json({{"ok", true}}));
  }
  auto scan = core.reply(3);
  ASSERT_TRUE(scan);
  auto items = items_under(*scan, tree.path());
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kEntries));
  for (const auto& item : items) {
    std::string n = item.at("name").get<std::string>().substr(4);
    EXPECT_EQ(item.value("icon", ""), data_url("image/png", n));
  }
  EXPECT_EQ(scan_lines(core, 1), 1u);
}

class CoreRunningApps : public CoreApps {
 protected:
  std::string copy_helper(const std::string& name) { return copy_fake_gui_app(tree, "opt/" + name); }
  std::unique_ptr<ChildProcess> start(const std::string& exe, const std::string& mapped) {
    return start_fake_gui_app(tree, exe, mapped);
  }
  json running(CoreHarness& core, std::uint64_t id) {
    auto reply = core.call(id, "scan_running");
    EXPECT_TRUE(reply);
    return reply ? items_under(*reply, tree.path()) : json::array();
  }
};

TEST_F(CoreRunningApps, GuiProcessesListedDeletedOnesNot) {
  std::string paint = copy_helper("fakepaint");
  std::string doomed = copy_helper("fakedoomed");
  std::string cli = copy_helper("fakecli");
  auto a = start(paint, "maps/libgtk-3.so.0");
  auto b = start(paint, "maps/libX11.so.6");
  auto c = start(doomed, "maps/libQt6Gui.so.6");
  auto d = start(cli, "maps/libreadline.so.8");
  ASSERT_EQ(::unlink(doomed.c_str()), 0);
  tree.write("d1/applications/paint.desktop", entry("Paint", paint));

  CoreHarness core(options_for(tree, {{"XDG_DATA_DIRS", tree.file("d1")}}, {"XDG_DATA_HOME"}));
  // Two processes of one program give one item; no desktop entry was
  // scanned yet, so it has no icon and no "icon" member.
  EXPECT_EQ(running(core, 1), json::array({{{"exe_path", paint}, {"name", "fakepaint"}}}));
  // The running list is not cached: the installed scan still runs.
  auto installed = core.call(2, "scan_apps");
  ASSERT_TRUE(installed);
  EXPECT_EQ(items_under(*installed, tree.path()), json::array({{{"exe_path", paint}, {"name", "Paint"}}}));
  EXPECT_EQ(scan_lines(core, 1, 0ms), 1u);
}

TEST_F(CoreRunningApps, IconsFoundForRunningProgramsAreKeptUntilRelease) {
  std::string paint = copy_helper("fakepaint");
  auto a = start(paint, "maps/libwayland-client.so.0");
  tree.write("d1/applications/paint.desktop", entry("Paint", paint, "Icon=ravu-fx-paint\n"));
  std::string icon = tree.write("d1/icons/hicolor/64x64/apps/ravu-fx-paint.png", "paint icon");
  CoreHarness core(options_for(tree, {{"XDG_DATA_DIRS", tree.file("d1")}}, {"XDG_DATA_HOME"}));

  auto installed = core.call(1, "scan_apps");
  ASSERT_TRUE(installed);
  json with_icon = {{"exe_path", paint}, {"icon", data_url("image/png", "paint icon")}, {"name", "fakepaint"}};
  EXPECT_EQ(running(core, 2), json::array({with_icon}));
  ASSERT_EQ(::unlink(icon.c_str()), 0);
  EXPECT_EQ(running(core, 3), json::array({with_icon}));  // from the stored URL
  ASSERT_TRUE(core.call(4, "release_apps_cache"));
  EXPECT_EQ(running(core, 5), json::array({{{"exe_path", paint}, {"name", "fakepaint"}}}));
}

// The machine's own desktop entries: the scan ends, and lists only programs
// that exist.
TEST_F(CoreApps, HostApplicationsAreRealPrograms) {
  CoreOptions o;
  o.env = {{"XDG_DATA_HOME", tree.file("empty")}, {"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}};
  o.unset_env = {"XDG_DATA_DIRS"};
  CoreHarness core(o);
  auto reply = core.call(1, "scan_apps", nullptr, 60s);
  ASSERT_TRUE(reply);
  const char* tmp = std::getenv("TMPDIR");
  const std::string fixtures = std::string(tmp && *tmp ? tmp : "/tmp") + "/ravu-test-";
  for (const auto& item : reply->at("result").at("apps")) {
    std::string exe = item.at("exe_path");
    // Tests running beside this one start programs from their own fixture
    // trees and delete them again; those come and go during the scan.
    if (exe.starts_with(fixtures)) continue;
    struct stat st {};
    EXPECT_TRUE(exe.starts_with("/")) << exe;
    EXPECT_TRUE(::stat(exe.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << exe;
    EXPECT_FALSE(item.at("name").get<std::string>().empty()) << exe;
    if (item.contains("icon")) {
      EXPECT_TRUE(item.at("icon").get<std::string>().starts_with("data:image/")) << exe;
    }
  }
  EXPECT_EQ(scan_lines(core, 1, 0ms), 1u);
}

}  // namespace
}  // namespace ravu::test
