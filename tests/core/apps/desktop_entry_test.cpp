#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/icons.h"
#include "apps/installed_scan.h"
#include "apps/parallel_runs.h"
#include "temp_dir.h"

namespace ravu::core {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_view_literals;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

// A PATH directory with programs, a directory that looks like one, and
// absolute programs under opt/.
class ProgramTree {
 public:
  ProgramTree() {
    dir.write("bin/prog", "#!/bin/sh\n", 0755);
    dir.write("bin/launcher", "#!/bin/sh\n", 0755);
    dir.write("bin/plain-file", "not executable, still counts\n", 0644);
    dir.write("bin/dirprog/keep", "");
    dir.write("opt/app", "#!/bin/sh\n", 0755);
    dir.write("opt/Two", "#!/bin/sh\n", 0755);
    dir.write("opt/Two Words/run", "#!/bin/sh\n", 0755);
  }
  Strings path() const { return {dir.file("empty"), dir.file("bin")}; }
  std::string expand(const std::string& text) const { return replace_all(text, "{T}", dir.path()); }

  test::TempDir dir;
};

struct EntryCase {
  const char* label;
  std::string_view content;  // "{T}" stands for the fixture's directory
  const char* name;     // nullptr: dropped
  const char* exe;
};

const EntryCase kEntryCases[] = {
    {"no_type_key", "[Desktop Entry]\nName=App\nExec=prog %U\n", "App", "{T}/bin/prog"},
    {"type_application", "[Desktop Entry]\nType=Application\nName=App\nExec=prog\n", "App", "{T}/bin/prog"},
    {"type_lower_case", "[Desktop Entry]\nType=application\nName=App\nExec=prog\n", nullptr, nullptr},
    {"type_link", "[Desktop Entry]\nType=Link\nName=App\nExec=prog\n", nullptr, nullptr},
    {"no_display_upper", "[Desktop Entry]\nName=App\nExec=prog\nNoDisplay=TRUE\n", nullptr, nullptr},
    {"no_display_title", "[Desktop Entry]\nName=App\nExec=prog\nNoDisplay=True\n", nullptr, nullptr},
    {"no_display_one", "[Desktop Entry]\nName=App\nExec=prog\nNoDisplay=1\n", "App", "{T}/bin/prog"},
    {"hidden_true", "[Desktop Entry]\nName=App\nExec=prog\nHidden=true\n", nullptr, nullptr},
    {"hidden_one", "[Desktop Entry]\nName=App\nExec=prog\nHidden=1\n", "App", "{T}/bin/prog"},
    {"no_display_then_false", "[Desktop Entry]\nName=App\nExec=prog\nNoDisplay=true\nNoDisplay=false\n",
     "App", "{T}/bin/prog"},
    {"category_settings", "[Desktop Entry]\nName=App\nExec=prog\nCategories=Utility;Settings;\n", nullptr,
     nullptr},
    {"category_settings_spaced", "[Desktop Entry]\nName=App\nExec=prog\nCategories=Utility; settings ;\n",
     nullptr, nullptr},
    {"category_settings_manager", "[Desktop Entry]\nName=App\nExec=prog\nCategories=SettingsManager;\n",
     "App", "{T}/bin/prog"},
    {"keys_before_group", "Name=App\nExec=prog\n[Desktop Entry]\n", nullptr, nullptr},
    {"entry_after_other_group", "[Other]\nName=X\n[Desktop Entry]\nName=App\nExec=prog\n", "App",
     "{T}/bin/prog"},
    {"other_group_after_name_ends", "[Desktop Entry]\nName=App\n[Desktop Action new]\nExec=prog\n", nullptr,
     nullptr},
    {"action_group_not_read", "[Desktop Entry]\nName=App\nExec=prog\n[Desktop Action x]\nNoDisplay=true\n",
     "App", "{T}/bin/prog"},
    {"quoted_path_with_space_missing", "[Desktop Entry]\nName=App\nExec=\"{T}/opt/My App/run\"\n", nullptr,
     nullptr},
    {"quoted_path_with_space_cut", "[Desktop Entry]\nName=App\nExec=\"{T}/opt/Two Words/run\" %f\n", "App",
     "{T}/opt/Two"},
    {"launcher_first", "[Desktop Entry]\nName=App\nExec=launcher FOO=1 {T}/opt/app %u\n", "App",
     "{T}/bin/launcher"},
    {"only_field_codes", "[Desktop Entry]\nName=App\nExec=%U %f\n", nullptr, nullptr},
    {"empty_quotes_skipped", "[Desktop Entry]\nName=App\nExec=%F \"\" \"prog\"\n", "App", "{T}/bin/prog"},
    {"absolute_program", "[Desktop Entry]\nName=App\nExec={T}/opt/app --x\n", "App", "{T}/opt/app"},
    {"absolute_missing", "[Desktop Entry]\nName=App\nExec={T}/opt/none\n", nullptr, nullptr},
    {"program_not_on_path", "[Desktop Entry]\nName=App\nExec=nosuchprog\n", nullptr, nullptr},
    {"program_is_directory", "[Desktop Entry]\nName=App\nExec=dirprog\n", nullptr, nullptr},
    {"permission_bits_ignored", "[Desktop Entry]\nName=App\nExec=plain-file\n", "App", "{T}/bin/plain-file"},
    {"try_exec_missing", "[Desktop Entry]\nName=App\nExec=prog\nTryExec=nosuchprog\n", nullptr, nullptr},
    {"try_exec_on_path", "[Desktop Entry]\nName=App\nExec=prog\nTryExec=launcher\n", "App", "{T}/bin/prog"},
    {"try_exec_absolute", "[Desktop Entry]\nName=App\nExec=prog\nTryExec={T}/opt/app\n", "App",
     "{T}/bin/prog"},
    {"name_with_help", "[Desktop Entry]\nName=Unhelpful Viewer\nExec=prog\n", nullptr, nullptr},
    {"name_cyrillic_capitals", "[Desktop Entry]\nName=УДАЛИТЬ ПРОГРАММУ\nExec=prog\n", nullptr, nullptr},
    {"keyword_only_in_exec", "[Desktop Entry]\nName=App\nExec=prog --help\n", "App", "{T}/bin/prog"},
    {"empty_name", "[Desktop Entry]\nName=\nExec=prog\n", nullptr, nullptr},
    {"empty_exec", "[Desktop Entry]\nName=App\nExec=\n", nullptr, nullptr},
    {"localised_name_ignored", "[Desktop Entry]\nName[ru]=Прил\nExec=prog\n", nullptr, nullptr},
    {"later_line_wins", "[Desktop Entry]\nName=Old\nExec=nosuchprog\nName=New\nExec=prog\n", "New",
     "{T}/bin/prog"},
    {"white_space_and_comments", "\n  # Name=Commented\n[Desktop Entry]\r\n\t Name =  My App \r\n Exec=prog\n",
     "My App", "{T}/bin/prog"},
    {"line_without_equals", "[Desktop Entry]\nName=App\njunk line\nExec=prog\n", "App", "{T}/bin/prog"},
    {"key_case_sensitive", "[Desktop Entry]\nname=App\nExec=prog\n", nullptr, nullptr},
    {"no_final_newline", "[Desktop Entry]\nName=App\nExec=prog", "App", "{T}/bin/prog"},
    {"invalid_utf8_stops_reading", "[Desktop Entry]\nName=App\nComment=\xff\xfe\nExec=prog\n", nullptr,
     nullptr},
    // A NUL must not cut a path short onto a file that exists.
    {"nul_in_absolute_program", "[Desktop Entry]\nName=App\nExec={T}/opt/app\0x\n"sv, nullptr, nullptr},
    {"nul_in_program_on_path", "[Desktop Entry]\nName=App\nExec=prog\0x\n"sv, nullptr, nullptr},
    {"nul_in_try_exec", "[Desktop Entry]\nName=App\nExec=prog\nTryExec={T}/opt/app\0x\n"sv, nullptr,
     nullptr},
    {"invalid_utf8_after_entry", "[Desktop Entry]\nName=App\nExec=prog\nComment=\xff\n", "App",
     "{T}/bin/prog"},
};

class DesktopEntryCase : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DesktopEntryCase, AcceptsOrRejects) {
  const EntryCase& c = GetParam();
  ProgramTree tree;
  std::string file = tree.dir.write("apps/case.desktop", tree.expand(std::string(c.content)));
  auto item = accept_desktop_entry(read_desktop_entry(file), tree.path());
  if (!c.name) {
    EXPECT_FALSE(item.has_value()) << item->name << " " << item->exe_path;
    return;
  }
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->name, c.name);
  EXPECT_EQ(item->exe_path, tree.expand(c.exe));
  EXPECT_EQ(item->icon, "");
}

INSTANTIATE_TEST_SUITE_P(Table, DesktopEntryCase, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ExecProgram, TakesFirstTokenThatIsNotAFieldCode) {
  const std::pair<const char*, const char*> cases[] = {
      {"prog %U", "prog"},
      {"  %f   prog  arg", "prog"},
      {"\"/opt/My App/run\" %f", "/opt/My"},
      {"\"\"prog\"\"", "prog"},
      {"\"\" \"\" x", "x"},
      {"env A=1 prog", "env"},
      {"a\u2003b", "a"},  // an em space separates too
      {"%U %f", ""},
      {"\"\"", ""},
      {"", ""},
  };
  for (const auto& [exec, program] : cases) EXPECT_EQ(exec_program(exec), program) << exec;
}

TEST(XdgDirectories, DataDirsFromTheEnvironmentValue) {
  const Strings fallback = {"/usr/local/share", "/usr/share"};
  EXPECT_EQ(xdg_data_dirs_from(nullptr), fallback);
  EXPECT_EQ(xdg_data_dirs_from(""), fallback);
  EXPECT_EQ(xdg_data_dirs_from("/a\xff"), fallback);
  EXPECT_EQ(xdg_data_dirs_from(":"), Strings{});
  EXPECT_EQ(xdg_data_dirs_from(":::"), Strings{});
  EXPECT_EQ(xdg_data_dirs_from("/b::/a:"), (Strings{"/b", "/a"}));
}

TEST(XdgDirectories, UserDirectoryComesFirstAndOnlyOnce) {
  const Strings data = {"/d1", "/d2/"};
  EXPECT_EQ(application_dirs_from("/x", "/h", data),
            (Strings{"/x/applications", "/d1/applications", "/d2/applications"}));
  EXPECT_EQ(application_dirs_from("", "/h", data),
            (Strings{"/h/.local/share/applications", "/d1/applications", "/d2/applications"}));
  EXPECT_EQ(application_dirs_from(nullptr, nullptr, data),
            (Strings{"/d1/applications", "/d2/applications"}));
  EXPECT_EQ(application_dirs_from(nullptr, "/h", {}), (Strings{"/h/.local/share/applications"}));
}

TEST(FindInPath, FirstDirectoryThatHoldsAFileWins) {
  ProgramTree tree;
  tree.dir.write("bin2/prog", "", 0755);
  tree.dir.write("bin2/dirprog", "", 0755);
  Strings dirs = {tree.dir.file("bin"), tree.dir.file("bin2")};
  EXPECT_EQ(find_in_dirs("prog", dirs), tree.dir.file("bin/prog"));
  EXPECT_EQ(find_in_dirs("dirprog", dirs), tree.dir.file("bin2/dirprog"));
  EXPECT_EQ(find_in_dirs("nothing", dirs), std::nullopt);
  ASSERT_EQ(::symlink("prog", tree.dir.file("bin/link").c_str()), 0);
  ASSERT_EQ(::symlink("gone", tree.dir.file("bin/dangling").c_str()), 0);
  EXPECT_TRUE(exec_exists_in("link", dirs));
  EXPECT_FALSE(exec_exists_in("dangling", dirs));
  EXPECT_TRUE(exec_exists_in(tree.dir.file("opt/app"), {}));
  EXPECT_FALSE(exec_exists_in(tree.dir.file("opt"), dirs));
}

// A program found in a relative PATH entry is a relative text, which the
// existence test looks up on PATH once more.
TEST(FindInPath, RelativePathEntryIsLookedUpAgain) {
  ProgramTree tree;
  std::string before = std::filesystem::current_path();
  std::filesystem::current_path(tree.dir.path());
  DesktopEntry e;
  e.name = "App";
  e.exec = "prog";
  auto once = accept_desktop_entry(e, {"bin"});
  tree.dir.write("bin/bin/prog", "", 0755);
  auto twice = accept_desktop_entry(e, {"bin"});
  std::filesystem::current_path(before);
  EXPECT_FALSE(once.has_value()) << once->exe_path;
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(twice->exe_path, "bin/prog");
}

std::vector<std::string> names_of(const std::vector<AppItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.name);
  std::sort(out.begin(), out.end());
  return out;
}

std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nName=" + name + "\nExec=prog\n" + extra;
}

TEST(DesktopScan, FirstFileOfANameMasksTheLaterOnes) {
  ProgramTree tree;
  const auto& d = tree.dir;
  d.write("user/hidden.desktop", entry("Hidden user", "NoDisplay=true\n"));
  d.write("sys/hidden.desktop", entry("Hidden system"));
  d.write("user/both.desktop", entry("Both user"));
  d.write("sys/both.desktop", entry("Both system"));
  d.write("user/broken.desktop", "\xff\xfe");
  d.write("sys/broken.desktop", entry("Broken system"));
  d.write("user/dir.desktop/x", "");  // a directory neither lists nor masks
  d.write("sys/dir.desktop", entry("Dir system"));
  d.write("sys/case.Desktop", entry("Wrong suffix"));
  d.write("sys/notes.txt", entry("Not an entry"));
  d.write("sys2/only.desktop", entry("Only later"));
  Strings dirs = {d.file("missing"), d.file("user"), d.file("sys"), d.file("sys2")};
  EXPECT_EQ(names_of(scan_desktop_entries(dirs, tree.path())),
            (Strings{"Both user", "Dir system", "Only later"}));
}

// Entries are read on several threads; what they leave behind is still the
// outcome of reading them in the listed order: the items in that order, and
// of entries for one program the last one's icon name.
TEST(DesktopScan, ManyEntriesKeepTheListedOrder) {
  ProgramTree tree;
  for (int i = 0; i < 200; ++i) {
    std::string n = std::to_string(i);
    tree.dir.write("user/" + n + ".desktop", entry(n, "Icon=icon-" + n + "\n"));
  }
  Strings listed;
  DIR* dir = ::opendir(tree.dir.file("user").c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* ent = ::readdir(dir)) {
    std::string_view name = ent->d_name;
    if (name.ends_with(".desktop")) listed.emplace_back(name.substr(0, name.size() - 8));
  }
  ::closedir(dir);
  auto items = scan_desktop_entries({tree.dir.file("user")}, tree.path());
  Strings names;
  for (const auto& item : items) names.push_back(item.name);
  EXPECT_EQ(names, listed);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(icon_name_for(items.front().exe_path), "icon-" + listed.back());
}

TEST(DesktopScan, LinksToEntriesAreFollowed) {
  ProgramTree tree;
  std::string target = tree.dir.write("elsewhere/real", entry("Linked"));
  ::mkdir(tree.dir.file("user").c_str(), 0755);
  ASSERT_EQ(::symlink(target.c_str(), tree.dir.file("user/linked.desktop").c_str()), 0);
  EXPECT_EQ(names_of(scan_desktop_entries({tree.dir.file("user")}, tree.path())), Strings{"Linked"});
}

// An entry file may be anything a user or package can place there: none of
// these may block the scan or fill memory, and each still masks its name.
TEST(DesktopScan, SpecialAndHugeFilesDoNotHoldTheScan) {
  ProgramTree tree;
  const auto& d = tree.dir;
  ::mkdir(d.file("user").c_str(), 0755);
  ASSERT_EQ(::mkfifo(d.file("user/fifo.desktop").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", d.file("user/zero.desktop").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/urandom", d.file("user/random.desktop").c_str()), 0);
  d.write("user/endless.desktop", std::string(8 * 1024 * 1024, 'x'));
  std::string padding;
  for (int i = 0; i < 200000; ++i) padding += "X-Pad=................................\n";
  d.write("user/long.desktop", entry("Long", padding + "NoDisplay=true\n"));
  for (const char* name : {"fifo", "zero", "random", "endless"})
    d.write(std::string("sys/") + name + ".desktop", entry(std::string("System ") + name));
  d.write("sys/fine.desktop", entry("Fine"));

  auto started = std::chrono::steady_clock::now();
  auto items = scan_desktop_entries({d.file("user"), d.file("sys")}, tree.path());
  auto elapsed = std::chrono::steady_clock::now() - started;
  // The long file is read only up to the size limit, so the key at its end
  // is never seen.
  EXPECT_EQ(names_of(items), (Strings{"Fine", "Long"}));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

}  // namespace
}  // namespace ravu::core

// A piece that fails reaches the caller (the request's own guard answers
// it) instead of ending the process from a scan thread.
TEST(ScanThreads, AFailingPieceReachesTheCaller) {
  EXPECT_THROW(ravu::core::run_indexed(1000, ravu::core::kMaxScanThreads,
                                       [](std::size_t i) {
                                         if (i == 3) throw std::runtime_error("broken entry");
                                       }),
               std::runtime_error);

  std::vector<int> seen(50, 0);
  ravu::core::run_indexed(seen.size(), 4, [&](std::size_t i) { ++seen[i]; });
  EXPECT_EQ(seen, std::vector<int>(50, 1));
}
