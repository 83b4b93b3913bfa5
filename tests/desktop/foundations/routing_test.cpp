#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state_fixture.h"
#include "store/record_json.h"
#include "store/routing.h"

namespace ravu::desktop {
namespace {

using test::StateDirTest;
using Sites = std::vector<std::string>;

TEST_F(StateDirTest, RoutingGoldenFilesRoundTrip) {
  RoutingData full;
  full.mode = "selected";
  full.apps = {{"Firefox", "/usr/lib/firefox/firefox"}, {"Телеграм", "/opt/telegram/Telegram"}};
  full.sites = {"youtube.com", "svc:discord"};
  full.all_ru_everywhere = true;
  const std::pair<const char*, RoutingData> cases[] = {{"routing_full.json", full},
                                                       {"routing_default.json", default_routing()}};
  for (const auto& [name, expected] : cases) {
    ASSERT_EQ(save_routing(expected), "");
    EXPECT_EQ(contents("routing.json"), golden(name)) << name;
    EXPECT_EQ(mode_of(data_file("routing.json")), 0600u);
    ino_t before = inode_of(data_file("routing.json"));
    EXPECT_EQ(load_routing(), expected) << name;
    EXPECT_EQ(inode_of(data_file("routing.json")), before) << name;
  }
}

TEST_F(StateDirTest, MissingRoutingGivesDefaultsAndIsWritten) {
  RoutingData r = load_routing();
  EXPECT_EQ(r, default_routing());
  EXPECT_EQ(contents("routing.json"), golden("routing_default.json"));
  EXPECT_EQ(log_.text(), "");
}

struct RepairCase {
  const char* label;
  std::string file;
  RoutingData expected;
  bool rewritten;
};

RoutingData routing(std::string mode, Sites sites, bool everywhere, bool selected) {
  RoutingData r;
  r.mode = std::move(mode);
  r.sites = std::move(sites);
  r.all_ru_everywhere = everywhere;
  r.all_ru_selected = selected;
  return r;
}

TEST_F(StateDirTest, RoutingRepairsOnLoad) {
  const RepairCase cases[] = {
      {"empty object", "{}", routing("everywhere", {}, false, false), false},
      {"empty mode", R"({"mode": ""})", routing("everywhere", {}, false, false), true},
      {"other mode kept", R"({"mode": "split"})", routing("split", {}, false, false), false},
      {"russian preset name", R"({"sites": ["a.ru", "Все российские сайты"]})",
       routing("everywhere", {"a.ru"}, true, false), true},
      {"english preset name", R"({"sites": ["All Russian sites", "b.com"]})",
       routing("everywhere", {"b.com"}, true, false), true},
      {"preset name in other case", R"({"sites": ["all russian sites"]})",
       routing("everywhere", {"all russian sites"}, false, false), false},
      {"stored preset", R"({"sites": ["preset:all_ru", "preset:all_ru"]})",
       routing("everywhere", {}, true, false), true},
      {"old selected list", R"({"mode": "selected", "sites": ["YouTube.com"],
        "sites_selected": ["YOUTUBE.COM", "vk.com", "preset:all_ru", "VK.com", "Все российские сайты"]})",
       routing("selected", {"YouTube.com", "vk.com", "Все российские сайты"}, false, true), true},
      {"null old list", R"({"sites_selected": null})", routing("everywhere", {}, false, false), false},
      {"empty old list", R"({"sites_selected": []})", routing("everywhere", {}, false, false), true},
      {"bom", "\xEF\xBB\xBF{\"mode\": \"selected\"}", routing("selected", {}, false, false), false},
  };
  for (const auto& c : cases) {
    std::string path = put("routing.json", c.file);
    RoutingData r = load_routing();
    EXPECT_EQ(r, c.expected) << c.label;
    EXPECT_FALSE(r.sites_selected.has_value()) << c.label;
    if (c.rewritten) {
      EXPECT_EQ(contents("routing.json"), dump_pretty(routing_json(c.expected))) << c.label;
    } else {
      EXPECT_EQ(contents("routing.json"), c.file) << c.label;
    }
  }
  EXPECT_EQ(log_.text(), "");
}

TEST_F(StateDirTest, RejectedRoutingIsKeptAsBadCopy) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"white space", " \r\n\t"},
      {"app without exe_path", R"({"apps": [{"name": "Firefox"}]})"},
      {"short app array", R"({"apps": [["Firefox"]]})"},
      {"duplicate key", R"({"mode": "selected", "mode": "everywhere"})"},
      {"wrong type", R"({"all_ru_everywhere": "true"})"},
      {"null list", R"({"sites": null})"},
      {"number in list", R"({"sites": ["a", 1]})"},
      {"truncated", R"({"apps": [{"name": "F", "exe_pa)"},
  };
  for (const auto& [label, bytes] : cases) {
    test::LogCapture log;
    put("routing.json.bad", "older copy");
    put("routing.json", bytes);
    EXPECT_EQ(load_routing(), default_routing()) << label;
    EXPECT_EQ(contents("routing.json.bad"), bytes) << label;
    EXPECT_EQ(contents("routing.json"), golden("routing_default.json")) << label;
    EXPECT_EQ(log.text(),
              "[ravu] routing.json не разобрался — прежний файл сохранён как routing.json.bad\n")
        << label;
  }
}

TEST_F(StateDirTest, UnreadableRoutingIsMovedAside) {
  put("routing.json/inner", "rules");
  EXPECT_EQ(load_routing(), default_routing());
  EXPECT_EQ(contents("routing.json.bad/inner"), "rules");
  EXPECT_EQ(contents("routing.json"), golden("routing_default.json"));
  EXPECT_NE(log_.text().find("[ravu] routing.json не прочитался (Is a directory (os error 21))"
                             " — прежний файл сохранён как routing.json.bad\n"),
            std::string::npos)
      << log_.text();
}

TEST(RoutingSites, EffectiveListFollowsTheModeFlag) {
  const struct {
    const char* mode;
    bool everywhere, selected;
    Sites expected;
  } cases[] = {
      {"selected", false, true, {"a.com", "preset:all_ru"}},
      {"selected", true, false, {"a.com"}},
      {"everywhere", true, false, {"a.com", "preset:all_ru"}},
      {"everywhere", false, true, {"a.com"}},
      {"Selected", true, false, {"a.com", "preset:all_ru"}},
      {"", false, true, {"a.com"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(effective_sites(routing(c.mode, {"a.com"}, c.everywhere, c.selected)), c.expected)
        << c.mode << c.everywhere << c.selected;
}

TEST(RoutingSites, SetEffectiveListTouchesOnlyTheCurrentMode) {
  RoutingData r = routing("selected", {"old"}, true, true);
  set_effective_sites(r, {"a.com", "b.com"});
  EXPECT_EQ(r, routing("selected", {"a.com", "b.com"}, true, false));
  set_effective_sites(r, {"preset:all_ru", "a.com", "preset:all_ru"});
  EXPECT_EQ(r, routing("selected", {"a.com"}, true, true));
  r.mode = "everywhere";
  set_effective_sites(r, {});
  EXPECT_EQ(r, routing("everywhere", {}, false, true));
  EXPECT_EQ(effective_sites(r), Sites{});

  auto [kept, had] = strip_preset({"x", "preset:all_ru", "Preset:all_ru"});
  EXPECT_EQ(kept, (Sites{"x", "Preset:all_ru"}));
  EXPECT_TRUE(had);
  EXPECT_FALSE(strip_preset({"x"}).second);
}

}  // namespace
}  // namespace ravu::desktop
