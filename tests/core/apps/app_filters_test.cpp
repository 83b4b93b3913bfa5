#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/app_filters.h"

namespace ravu::core {
namespace {

TEST(NonApplicationEntry, KeywordsAnywhereAfterLowerCasing) {
  const std::pair<const char*, bool> cases[] = {
      {"Unhelpful", true},         {"HELP", true},          {"Удалить программу", true},
      {"УДАЛИТЬ", true},           {"Our web site", true},  {"Our web  site", false},
      {"Diagnostics", true},       {"Журнал событий", true}, {"错误报告", true},
      {"Firefox", false},          {"Settings", false},     {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_non_application_entry(text), expected) << text;
}

TEST(OwnProgramPath, NameAndDirectoryMustBothMatch) {
  const std::string own = "/opt/ravu connect/bin";  // already normalised
  const std::pair<const char*, bool> cases[] = {
      {"/opt/ravu connect/bin/ravuengine", true},
      {"/OPT/Ravu Connect/BIN/RAVUENGINE", true},
      {"\\opt\\ravu connect\\bin\\ravucore.exe", true},
      {"/opt/ravu connect/bin/ravu-connect.EXE", true},
      {"/usr/bin/ravuengine", false},
      {"/opt/ravu connect/bin/other", false},
      {"/opt/ravu connect/bin/sub/ravucore", false},
      {"/opt/ravu connect/bin/.exe", false},
      {"ravucore", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_own_program_path_in(path, own), expected) << path;
}

TEST(DedupeSort, FirstOfAnExecutableStaysAndNamesSortByCodePoint) {
  std::vector<AppItem> items = {
      {"beta", "/usr/bin/b", ""},   {"Ёлка", "/usr/bin/y", ""},    {"Alpha", "/usr/bin/a", ""},
      {"Beta Two", "/USR/BIN/B", ""}, {"alpha", "/usr/bin/a2", ""}, {"Zeta", "/usr/bin/z", ""},
      {"Apple", "/usr/bin/p", ""},
  };
  std::vector<std::string> names;
  for (const auto& item : dedupe_sort_apps(items)) names.push_back(item.name);
  // "/USR/BIN/B" is "/usr/bin/b" again; equal lowered names keep their order.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "Apple", "beta", "Zeta", "Ёлка"}));
}

}  // namespace
}  // namespace ravu::core
