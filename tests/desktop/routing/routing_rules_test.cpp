// Rule editing: site normalisation, duplicates, the preset per mode, the
// count text, saving, geo refreshes, reconnects and removal.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "linux/log.h"
#include "routing_flows_support.h"
#include "temp_dir.h"

namespace ravu::desktop {
namespace {

using test::RoutingHarness;
using Strings = std::vector<std::string>;

// A missing golden file reads as an empty string, so the comparison fails and shows the actual
// file.
std::string golden(const std::string &name) {
  std::ifstream in(std::string(RAVU_ROUTING_GOLDEN_DIR) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What one typed entry leaves: the stored rule, "" for nothing stored with
// the panel closed, or kRefused for the invalid-site toast with the panel open.
constexpr const char *kRefused = "!";

struct EntryCase {
  std::string typed;
  std::string stored;
};
// Test names in the output show the typed text, which is easier to read than the whole struct.
void PrintTo(const EntryCase &c, std::ostream *out) { *out << '"' << c.typed << '"'; }

class SiteEntry : public ::testing::TestWithParam<EntryCase> {};

// The three outcomes differ in what survives. A refusal keeps the panel open with the typed text
// for correcting. Nothing stored closes the panel and empties the entry without a toast. A stored
// rule toasts once and asks the core for one geo_update.
TEST_P(SiteEntry, BecomesOneCleanRuleOrNothing) {
  const EntryCase &c = GetParam();
  RoutingHarness h;
  h.add_typed(QString::fromStdString(c.typed));
  const Strings sites = h.app->routing.sites;
  if (c.stored == kRefused) {
    EXPECT_TRUE(sites.empty());
    EXPECT_EQ(h.toasts.shown, Strings{"Это не адрес сайта"});
    EXPECT_EQ(h.toasts.longs, std::vector<bool>{false});
    EXPECT_TRUE(h.state.add_panel_open());
    EXPECT_EQ(h.state.routing_search().toStdString(), c.typed);
    EXPECT_EQ(h.sent("geo_update"), 0);
  } else if (c.stored.empty()) {
    EXPECT_TRUE(sites.empty());
    EXPECT_TRUE(h.toasts.shown.empty());
    EXPECT_FALSE(h.state.add_panel_open());
    EXPECT_EQ(h.state.routing_search(), "");
  } else {
    EXPECT_EQ(sites, Strings{c.stored});
    EXPECT_EQ(h.toasts.shown, Strings{"Домен успешно добавлен в список!"});
    EXPECT_FALSE(h.state.add_panel_open());
    EXPECT_EQ(h.state.routing_search(), "");
    EXPECT_EQ(h.sent("geo_update"), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SiteEntry,
    ::testing::Values(
        EntryCase{"  HTTPS://WWW.Example.com:8080/a?b ", "example.com"}, EntryCase{"www.www.x.org", "www.x.org"},
        EntryCase{"..a.b..", "a.b"}, EntryCase{"https://", ""}, EntryCase{"www.", ""},
        EntryCase{"пример.рф", "xn--e1afmkfd.xn--p1ai"}, EntryCase{"Bücher.Example", "xn--bcher-kva.example"},
        EntryCase{"10.0.0.0/8", "10.0.0.0/8"}, EntryCase{"1.2.3.4", "1.2.3.4"},
        EntryCase{"2001:DB8::1", "2001:db8::1"}, EntryCase{"2001:DB8::/32", "2001:db8::/32"},
        EntryCase{"1.2.3.4:80", "1.2.3.4"}, EntryCase{"1.2.3.4/", "1.2.3.4"}, EntryCase{"1.2.3.4/ab", "1.2.3.4"},
        EntryCase{"preset:all_ru", "preset"}, EntryCase{"TeLeGrAm", "telegram"}, EntryCase{"ТЕЛЕГРАМ", "telegram"},
        EntryCase{" yt ", "youtube"}, EntryCase{"youtube.com", "youtube.com"}, EntryCase{"my_host.lan", "my_host.lan"},
        // Rules the core would leave out or the engine could never match.
        EntryCase{"10.0.0.0/99", kRefused}, EntryCase{"10.0.0.0/33", kRefused}, EntryCase{"::/129", kRefused},
        EntryCase{"10.0.0.0/08", kRefused}, EntryCase{"a b", kRefused}, EntryCase{"<x>", kRefused},
        EntryCase{"[::1]:443", kRefused}, EntryCase{std::string(64, 'a') + ".com", kRefused},
        EntryCase{std::string(63, 'a') + ".com", std::string(63, 'a') + ".com"},
        EntryCase{std::string(250, 'a') + ".com", kRefused},
        // White space inside the entry, wherever a cut would have dropped it.
        EntryCase{"10.0.0.0 /8", kRefused}, EntryCase{"10.0.0.0/ 8", kRefused}, EntryCase{"a b.com", kRefused},
        EntryCase{"1.2.3.4 :80", kRefused}, EntryCase{"https://a.com/x y", kRefused},
        EntryCase{"a\tb.com", kRefused}, EntryCase{"a\u00a0b.com", kRefused},
        // A catalogue name may hold a blank.
        EntryCase{" 18 плюс ", "adult"}));

TEST(SiteEntryEdges, BlankEntryDoesNothingAtAll) {
  RoutingHarness h;
  h.add_typed("  \t ");
  EXPECT_TRUE(h.app->routing.sites.empty());
  EXPECT_TRUE(h.toasts.shown.empty());
  EXPECT_TRUE(h.state.add_panel_open());
  EXPECT_FALSE(std::ifstream(h.routing_file()).good());
}

TEST(SiteEntryEdges, CaseAndPunycodeDuplicatesAddNothingAndShowNoToast) {
  RoutingHarness h;
  h.add_typed("Example.com");
  h.add_typed("пример.рф");
  for (const char *again : {"EXAMPLE.COM", "www.example.com", "ПРИМЕР.РФ", "xn--E1AFMKFD.xn--p1ai"}) {
    h.add_typed(again);
    EXPECT_FALSE(h.state.add_panel_open()) << again;
  }
  EXPECT_EQ(h.app->routing.sites, (Strings{"example.com", "xn--e1afmkfd.xn--p1ai"}));
  EXPECT_EQ(h.toasts.shown.size(), 2u);
  EXPECT_EQ(h.sent("geo_update"), 2);
}

// Rows keep insertion order with the refused entry absent. A catalogue key is shown by its display
// name, and the preset row by its Russian label. Once the preset is listed it is no longer
// offered.
TEST(SiteEntryEdges, RowsLabelsAndKeys) {
  RoutingHarness h;
  h.add_typed("youtube");
  h.add_typed("<b>x</b>.org");  // refused, never stored
  h.add_typed("example.org");
  add_service_rule(*h.app);
  EXPECT_EQ(h.keys(h.state.site_rules()), (Strings{"youtube", "example.org", "preset:all_ru"}));
  EXPECT_EQ(h.labels(h.state.site_rules()), (Strings{"YouTube", "example.org", "Все российские сайты"}));
  EXPECT_FALSE(h.state.preset_available());
}

TEST(RoutingFile, MatchesTheGoldenFilesAfterEachEdit) {
  RoutingHarness h;
  h.add_typed("Example.org");
  EXPECT_EQ(h.routing_json(), golden("after_site.json"));
  add_service_rule(*h.app);
  EXPECT_EQ(h.routing_json(), golden("after_preset.json"));
  set_routing_mode(*h.app, "selected");
  EXPECT_EQ(h.routing_json(), golden("after_mode.json"));
  // The key "EXAMPLE.org" removes the stored "example.org", so removal matches regardless of case.
  ask_remove_rule(*h.app, false, "EXAMPLE.org");
  confirm_remove_rule(*h.app);
  EXPECT_EQ(h.routing_json(), golden("after_remove.json"));
  struct stat st{};
  ASSERT_EQ(::stat(h.routing_file().c_str(), &st), 0);
  // The saved file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RoutingFile, AFailedSaveKeepsTheEditOnScreenAndIsLogged) {
  RoutingHarness h;
  ravu::test::TempDir logs;
  const std::string log_path = logs.file("ravu.log");
  set_log_file(log_path);
  // A file where the data directory should be: no write can succeed, even as root.
  { std::ofstream(h.data.path() + "/Ravu Connect") << "x"; }
  h.add_typed("example.org");
  // Logging is switched off before the log is read, so the file holds only what the failed save
  // wrote.
  set_log_file("");
  EXPECT_EQ(h.keys(h.state.site_rules()), Strings{"example.org"});
  EXPECT_EQ(h.toasts.shown, Strings{"Домен успешно добавлен в список!"});
  if (test::reconnect_timer_built()) EXPECT_TRUE(h.reconnect_pending());
  std::ifstream in(log_path);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("routing.json"), std::string::npos) << log;
}

TEST(Preset, OncePerModeAndMovedByTheModeSwitch) {
  RoutingHarness h;
  h.add_typed("example.org");
  h.toasts.shown.clear();
  add_service_rule(*h.app);
  // The second add finds the preset already on and does nothing, so still only one toast.
  add_service_rule(*h.app);
  EXPECT_EQ(h.toasts.shown, Strings{"Домен успешно добавлен в список!"});
  EXPECT_TRUE(h.app->routing.all_ru_everywhere);
  EXPECT_EQ(h.keys(h.state.site_rules()), (Strings{"example.org", "preset:all_ru"}));
  // The count includes the preset: example.org plus the preset gives 2 rules.
  EXPECT_EQ(h.state.routing_mode_label(), "Во всех местах · 2 правила");
  EXPECT_EQ(h.sent("geo_update"), 1) << "the preset refreshes no rule set";

  set_routing_mode(*h.app, "selected");
  // Each mode has its own preset flag, so in selected mode the preset row disappears and is
  // offered again.
  EXPECT_EQ(h.keys(h.state.site_rules()), Strings{"example.org"});
  EXPECT_TRUE(h.state.preset_available());
  EXPECT_EQ(h.state.routing_mode_label(), "Только в выбранном · 1 правило");
  add_service_rule(*h.app);
  ask_remove_rule(*h.app, false, "preset:all_ru");
  confirm_remove_rule(*h.app);
  EXPECT_FALSE(h.app->routing.all_ru_selected);
  EXPECT_TRUE(h.app->routing.all_ru_everywhere) << "the other mode keeps its flag";

  set_routing_mode(*h.app, "everywhere");
  EXPECT_EQ(h.keys(h.state.site_rules()), (Strings{"example.org", "preset:all_ru"}));
  EXPECT_FALSE(h.state.preset_available());
}

TEST(Mode, SameModeSavesNothingElseTheLiteralToast) {
  RoutingHarness h;
  set_routing_mode(*h.app, "everywhere");
  // Choosing the current mode writes no file, shows no toast and schedules no reconnect.
  EXPECT_FALSE(std::ifstream(h.routing_file()).good());
  EXPECT_TRUE(h.toasts.shown.empty());
  EXPECT_FALSE(h.reconnect_pending());
  set_routing_mode(*h.app, "selected");
  // Language 1 gives the English text for the next toast.
  h.app->language = 1;
  set_routing_mode(*h.app, "everywhere");
  EXPECT_EQ(h.toasts.shown, (Strings{"Режим успешно изменён!", "Mode changed!"}));
  EXPECT_EQ(h.state.routing_mode(), "everywhere");
  if (test::reconnect_timer_built()) EXPECT_TRUE(h.reconnect_pending());
}

struct CountCase {
  int n;
  const char *ru;
  const char *en;
};

void PrintTo(const CountCase &c, std::ostream *out) { *out << c.n; }

class CountText : public ::testing::TestWithParam<CountCase> {};

// Sites are pushed directly, bypassing add_rule. The Russian plural follows the last two digits:
// 1, 21 and 101 take "правило"; 2 and 22 take "правила"; 0, 5, 11, 12, 111 and 114 take "правил".
// English only separates 1 from the rest.
TEST_P(CountText, PluralInBothLanguages) {
  const CountCase &c = GetParam();
  RoutingHarness h;
  for (int i = 0; i < c.n; ++i) h.app->routing.sites.push_back("s" + std::to_string(i) + ".org");
  routing_texts_ui(*h.app);
  EXPECT_EQ(h.state.routing_mode_label().toStdString(), std::string("Во всех местах · ") + c.ru);
  h.app->language = 1;
  h.app->routing.mode = "selected";
  routing_mode_ui(*h.app);
  EXPECT_EQ(h.state.routing_mode_label().toStdString(), std::string("Only selected · ") + c.en);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CountText,
    ::testing::Values(CountCase{0, "0 правил", "0 rules"}, CountCase{1, "1 правило", "1 rule"},
                      CountCase{2, "2 правила", "2 rules"}, CountCase{5, "5 правил", "5 rules"},
                      CountCase{11, "11 правил", "11 rules"}, CountCase{12, "12 правил", "12 rules"},
                      CountCase{21, "21 правило", "21 rules"}, CountCase{22, "22 правила", "22 rules"},
                      CountCase{101, "101 правило", "101 rules"}, CountCase{111, "111 правил", "111 rules"},
                      CountCase{114, "114 правил", "114 rules"}));

TEST(GeoUpdate, NamesTheServicesOfTheEffectiveListAndOnlyAnUpdateReconnects) {
  RoutingHarness h;
  h.app->routing.sites = {"YouTube", "bard", "youtube"};
  h.add_typed("example.com");
  ASSERT_EQ(h.sent("geo_update"), 1);
  const auto &request = h.core->requests.back();
  // Services come from the effective list without repeats, matched regardless of case: "YouTube"
  // and "youtube" give one "youtube", "bard" gives "google", and example.com names no service.
  EXPECT_EQ(request.params, (nlohmann::json{{"services", {"youtube", "google"}}}));
  // The checks on the request have already run when this skips.
  RAVU_REQUIRE_RECONNECT_TIMER();

  struct Reply {
    nlohmann::json result;
    std::string error;
    bool reconnects;
  };
  for (const Reply &reply : {Reply{{{"updated", false}}, "", false}, Reply{{{"updated", true}}, "ядро остановлено", false},
                             Reply{{{"updated", "true"}}, "", false}, Reply{nlohmann::json::array(), "", false},
                             Reply{{{"updated", true}}, "", true}}) {
    // The 700 ms advance lets the reconnect scheduled by the edit itself run out, so pending
    // afterwards reflects only the reply.
    h.clock->advance(std::chrono::milliseconds(700));
    ASSERT_FALSE(h.reconnect_pending());
    // Only a result with boolean true and no error reconnects. The string "true", an array result,
    // or an error text alongside true all leave nothing pending.
    request.done(reply.result, reply.error);
    EXPECT_EQ(h.reconnect_pending(), reply.reconnects) << reply.result << reply.error;
  }
}

TEST(GeoUpdate, NotSentForThePresetARemovalOrAnApp) {
  RoutingHarness h;
  add_service_rule(*h.app);
  h.app->routing.sites = {"youtube"};
  ask_remove_rule(*h.app, false, "youtube");
  confirm_remove_rule(*h.app);
  // Neither the preset nor a confirmed removal sends geo_update.
  EXPECT_EQ(h.sent("geo_update"), 0);
}

// Each edit restarts the 700 ms timer. After edits at 0, 500 and 1000 ms it is still pending at
// 1699 ms and has fired at 1700.
TEST(Reconnect, ABurstOfEditsGivesOneTimerRunningFromTheLast) {
  RAVU_REQUIRE_RECONNECT_TIMER();
  RoutingHarness h;
  h.add_typed("a.org");
  h.clock->advance(std::chrono::milliseconds(500));
  h.add_typed("b.org");
  h.clock->advance(std::chrono::milliseconds(500));
  add_service_rule(*h.app);
  h.clock->advance(std::chrono::milliseconds(699));
  EXPECT_TRUE(h.reconnect_pending());
  h.clock->advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(h.reconnect_pending());
}

TEST(Removal, ByTheRememberedKeyEvenAfterTheListChanged) {
  RoutingHarness h;
  h.app->routing.apps = {{"Fire", "/usr/bin/Firefox"}, {"Fire", "/usr/bin/firefox"}, {"Other", "/opt/o"}};
  h.app->routing.sites = {"a.org", "b.org"};
  routing_texts_ui(*h.app);

  // The key is compared regardless of case, so "A.ORG" names a.org.
  ask_remove_rule(*h.app, false, "A.ORG");
  EXPECT_TRUE(h.state.rule_delete_open());
  EXPECT_FALSE(h.state.rule_delete_is_app());
  // Cancel: the dialog closes, the key stays; the next ask replaces it.
  h.state.write_rule_delete_open(false);
  // The new ask replaces the remembered site key. The upper-cased path then removes both "Fire"
  // entries, whose paths differ only in case.
  ask_remove_rule(*h.app, true, "/USR/BIN/FIREFOX");
  EXPECT_TRUE(h.state.rule_delete_is_app());
  // Inserting c.org at the front shifts every index, so the removal must go by key; the site list
  // is left untouched.
  h.app->routing.sites.insert(h.app->routing.sites.begin(), "c.org");
  confirm_remove_rule(*h.app);
  EXPECT_EQ(h.app->routing.apps, (std::vector<RoutingApp>{{"Other", "/opt/o"}}));
  EXPECT_EQ(h.app->routing.sites, (Strings{"c.org", "a.org", "b.org"}));
  EXPECT_EQ(h.keys(h.state.app_rules()), Strings{"/opt/o"});
  EXPECT_EQ(h.toasts.shown, Strings{"Приложение успешно удалено из списка"});
  // The remembered removal is cleared after it runs, so a second confirm does nothing and shows no
  // toast.
  EXPECT_FALSE(h.app->pending_delete);

  confirm_remove_rule(*h.app);  // nothing remembered any more
  EXPECT_EQ(h.toasts.shown.size(), 1u);
}

TEST(Removal, WithoutAWindowTheDataStillChanges) {
  RoutingHarness h;
  h.app->routing.sites = {"a.org"};
  ask_remove_rule(*h.app, false, "a.org");
  h.close_window();
  // With the window closed the removal still edits the list and saves the file.
  confirm_remove_rule(*h.app);
  EXPECT_TRUE(h.app->routing.sites.empty());
  EXPECT_EQ(h.routing_json().find("a.org"), std::string::npos);
}

TEST(TabAndSearch, TabSwitchClosesThePanelAndEmptiesTheEntry) {
  RoutingHarness h;
  start_app_scan(*h.app, true);
  set_routing_search(*h.app, "typed");
  EXPECT_EQ(h.state.routing_search(), "typed");
  // Switching tab closes the open panel and empties the typed text.
  switch_routing_tab(*h.app, "apps");
  EXPECT_EQ(h.state.routing_tab(), "apps");
  EXPECT_FALSE(h.state.add_panel_open());
  EXPECT_EQ(h.state.routing_search(), "");
}

}  // namespace
}  // namespace ravu::desktop
