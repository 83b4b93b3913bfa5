// The order of the region list and of the application list.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "api/ordering.h"

namespace ravu::desktop {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct R {
  std::int64_t id;
  std::optional<std::int64_t> order;
  std::string name;
};

struct RegionCase {
  const char* what;
  std::vector<R> input;
  std::vector<std::int64_t> expected_ids;
};

std::vector<std::int64_t> sorted_ids(const std::vector<R>& input) {
  std::vector<CountryDto> list;
  for (const auto& r : input) {
    CountryDto c;
    c.id = r.id;
    c.sort_order = r.order;
    c.name = r.name;
    c.name_en = "ignored " + std::to_string(100 - r.id);
    list.push_back(c);
  }
  sort_regions(list);
  std::vector<std::int64_t> ids;
  for (const auto& c : list) ids.push_back(c.id);
  return ids;
}

TEST(RegionOrderTest, Table) {
  const RegionCase cases[] = {
      {"order first, none last", {{1, 2, "a"}, {2, std::nullopt, "a"}, {3, 1, "a"}}, {3, 1, 2}},
      {"negative before zero", {{1, 0, "a"}, {2, -1, "b"}}, {2, 1}},
      {"max order ties with none, by name", {{1, kMax, "b"}, {2, std::nullopt, "a"}, {3, kMax, "c"}}, {2, 1, 3}},
      {"case-only difference keeps reply order", {{1, 5, "Франция"}, {2, 5, "франция"}, {3, 5, "ФРАНЦИЯ"}},
       {1, 2, 3}},
      {"empty name first", {{1, 5, "a"}, {2, 5, ""}}, {2, 1}},
      {"latin before cyrillic", {{1, 5, "Армения"}, {2, 5, "Zambia"}}, {2, 1}},
      {"ё after я", {{1, 5, "Ёлки"}, {2, 5, "Яма"}, {3, 5, "ель"}, {4, 5, "жук"}}, {3, 4, 2, 1}},
      {"space, digits, letters", {{1, 5, "ab"}, {2, 5, "a1"}, {3, 5, "a b"}}, {3, 2, 1}},
      {"folded, not as written", {{1, 5, "beta"}, {2, 5, "Alpha"}}, {2, 1}},
      {"name only, never name_en", {{1, 5, "b"}, {2, 5, "a"}}, {2, 1}},
      {"single entry", {{7, std::nullopt, "x"}}, {7}},
      {"empty list", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted_ids(c.input), c.expected_ids) << c.what;
}

TEST(RegionOrderTest, CompareIsStrict) {
  CountryDto a, b;
  a.name = "Σ";
  b.name = "σ";
  EXPECT_FALSE(compare_by_order_then_name(a, b));
  EXPECT_FALSE(compare_by_order_then_name(b, a));
  a.sort_order = 1;
  EXPECT_TRUE(compare_by_order_then_name(a, b));
  EXPECT_FALSE(compare_by_order_then_name(b, a));
}

struct App {
  std::string name;
  int tag;
};

TEST(AppOrderTest, Table) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"same letters tie in merged order", {"firefox", "Firefox", "FIREFOX"}, {0, 1, 2}},
      {"lower case is not after capitals", {"Zoom", "chromium", "Brave"}, {2, 1, 0}},
      // U+0130 folds to "i" + U+0307, so it sorts after a plain "i" name.
      {"expanding fold", {"\xC4\xB0x", "ix", "iz"}, {1, 2, 0}},
      // Word-final capital sigma folds to ς (CF 82), a middle one to σ (CF 83).
      {"final sigma", {"ΑΣ", "ΑΣΑ", "ας"}, {0, 2, 1}},
      {"single", {"one"}, {0}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<App> apps;
    for (std::size_t i = 0; i < c.names.size(); ++i) apps.push_back({c.names[i], static_cast<int>(i)});
    sort_apps_by_name(apps);
    std::vector<int> tags;
    for (const auto& a : apps) tags.push_back(a.tag);
    EXPECT_EQ(tags, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace ravu::desktop
