// Screens, pages, the add-rule panel on leaving the routing page, the
// language switch and the language the environment asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/flows.h"
#include "app/navigation.h"
#include "app_harness.h"
#include "scoped_env.h"
#include "store/account.h"
#include "text/translate.h"

namespace ravu::desktop {
namespace {

using test::AppHarness;
using test::ScopedEnv;

// The routing page with an open add-rule panel, a typed text and a tick.
void open_routing_panel(AppHarness &h) {
  h.state.write_page("routing");
  h.state.write_add_panel_open(true);
  h.state.write_routing_search("example.org");
  h.app->chosen_app_paths.insert("/usr/bin/firefox");
}

struct SignupCancelCase {
  bool settings_received;
  bool payment_country_enabled;
  const char *screen;
};

class NavigateScreenSignupCancel : public ::testing::TestWithParam<SignupCancelCase> {};

void PrintTo(const SignupCancelCase &c, std::ostream *out) {
  *out << c.settings_received << c.payment_country_enabled;
}

TEST_P(NavigateScreenSignupCancel, GoesToBillingOnlyWhenTheSettingsAskForIt) {
  const SignupCancelCase &c = GetParam();
  AppHarness h;
  h.state.write_screen("signup");
  h.app->settings_received = c.settings_received;
  h.app->public_settings.payment_country_enabled = c.payment_country_enabled;
  navigate_screen(*h.app, "signup-cancel");
  EXPECT_EQ(h.state.screen(), c.screen);
}

INSTANTIATE_TEST_SUITE_P(Table, NavigateScreenSignupCancel,
                         ::testing::Values(SignupCancelCase{false, false, "welcome"},
                                           SignupCancelCase{false, true, "welcome"},
                                           SignupCancelCase{true, false, "welcome"},
                                           SignupCancelCase{true, true, "billing"}));

TEST(NavigateScreen, StoresEveryOtherNameUnchanged) {
  for (const char *name : {"login", "register-success", "Signup-cancel", "signup-cancel ", ""}) {
    SCOPED_TRACE(name);
    AppHarness h;
    h.app->settings_received = true;
    h.app->public_settings.payment_country_enabled = true;
    navigate_screen(*h.app, name);
    EXPECT_EQ(h.state.screen(), name);
  }
  AppHarness gone;
  gone.close_window();
  navigate_screen(*gone.app, "login");
  EXPECT_EQ(gone.state.screen(), "welcome");
}

TEST(NavigatePage, LeavingTheRoutingPageClosesTheAddRulePanel) {
  for (const char *target : {"dashboard", "regions", "settings", ""}) {
    SCOPED_TRACE(target);
    AppHarness h;
    open_routing_panel(h);
    navigate_page(*h.app, target);
    EXPECT_EQ(h.state.page(), target);
    EXPECT_FALSE(h.state.add_panel_open());
    EXPECT_EQ(h.state.routing_search(), "");
    EXPECT_TRUE(h.app->chosen_app_paths.empty());
  }
}

TEST(NavigatePage, ChoosingTheRoutingPageAgainKeepsThePanel) {
  AppHarness h;
  open_routing_panel(h);
  navigate_page(*h.app, "routing");
  EXPECT_TRUE(h.state.add_panel_open());
  EXPECT_EQ(h.state.routing_search(), "example.org");
  EXPECT_EQ(h.app->chosen_app_paths.size(), 1u);
}

TEST(NavigatePage, OtherPagesLeaveThePanelAlone) {
  AppHarness h;
  h.state.write_page("settings");
  h.state.write_add_panel_open(true);
  navigate_page(*h.app, "dashboard");
  EXPECT_EQ(h.state.page(), "dashboard");
  EXPECT_TRUE(h.state.add_panel_open());
}

TEST(NavigatePage, WithoutAWindowNothingChanges) {
  AppHarness h;
  open_routing_panel(h);
  h.close_window();
  navigate_page(*h.app, "dashboard");
  EXPECT_EQ(h.state.page(), "routing");
  EXPECT_TRUE(h.state.add_panel_open());
  EXPECT_EQ(h.app->chosen_app_paths.size(), 1u);
}

TEST(StartAppScan, OpeningOnTheAppsTabScansOnceTheListIsUnknown) {
  AppHarness h;
  h.state.write_routing_tab("apps");
  start_app_scan(*h.app, true);
  EXPECT_TRUE(h.state.add_panel_open());
  EXPECT_TRUE(h.state.apps_scanning());
  EXPECT_EQ(h.core->methods(), std::vector<std::string>{"scan_apps"});
  EXPECT_TRUE(h.core->requests.at(0).params.is_null());

  AppHarness scanned;
  scanned.state.write_routing_tab("apps");
  scanned.app->apps_scanned = true;
  start_app_scan(*scanned.app, true);
  EXPECT_TRUE(scanned.state.add_panel_open());
  EXPECT_FALSE(scanned.state.apps_scanning());
  EXPECT_TRUE(scanned.core->requests.empty());
}

TEST(StartAppScan, OpeningOnTheSitesTabLoadsNothingAndKeepsTheText) {
  AppHarness h;
  h.state.write_routing_search("example.org");
  start_app_scan(*h.app, true);
  EXPECT_TRUE(h.state.add_panel_open());
  EXPECT_EQ(h.state.routing_search(), "example.org");
  EXPECT_TRUE(h.core->requests.empty());
}

TEST(StartAppScan, CompletionDoesNothingOnceTheStateIsGone) {
  AppHarness h;
  h.state.write_routing_tab("apps");
  start_app_scan(*h.app, true);
  CorePort::Completion done = h.core->requests.at(0).done;
  h.app.reset();
  done(nlohmann::json::object(), "");
}

TEST(SetLanguage, SwitchesTheUiAndSavesTheChoice) {
  struct Case {
    int index;
    const char *saved;
    QString home;
  };
  for (const Case &c : {Case{1, "en", "Home"}, Case{0, "ru", "Главная"}, Case{7, "ru", "Главная"}}) {
    SCOPED_TRACE(c.index);
    AppHarness h;
    test::FakeTray &tray = h.add_tray();
    h.app->account.code = "1234567812345678";

    set_language(*h.app, c.index);
    EXPECT_EQ(h.app->language, c.index);
    EXPECT_EQ(h.text.language(), c.index);
    EXPECT_EQ(translate_text(h.text.language(), "nav_home"), c.home);
    EXPECT_EQ(load_account().language, c.saved);
    EXPECT_EQ(load_account().code, "1234567812345678");
    EXPECT_EQ(tray.updates, (std::vector<std::pair<int, bool>>{{c.index, false}}));
  }
}

TEST(SetLanguage, TellsTheTrayWhetherTheTunnelIsConnected) {
  AppHarness h;
  test::FakeTray &tray = h.add_tray();
  h.app->connection_state = "connected";
  set_language(*h.app, 1);
  EXPECT_EQ(tray.updates, (std::vector<std::pair<int, bool>>{{1, true}}));
}

TEST(SetLanguage, WithoutAWindowTheChoiceIsStillKeptAndSaved) {
  AppHarness h;
  h.close_window();
  set_language(*h.app, 1);
  EXPECT_EQ(h.app->language, 1);
  EXPECT_EQ(h.text.language(), 0);
  EXPECT_EQ(load_account().language, "en");
}

TEST(CurrentRoutingTab, ReadsTheUiOrFallsBackToSites) {
  AppHarness h;
  h.state.write_routing_tab("apps");
  EXPECT_EQ(current_routing_tab(*h.app), "apps");
  h.close_window();
  EXPECT_EQ(current_routing_tab(*h.app), "sites");
}

struct LanguageEnv {
  const char *lc_all;
  const char *lc_messages;
  const char *lang;
  int expected;
};

void PrintTo(const LanguageEnv &c, std::ostream *out) {
  for (const char *v : {c.lc_all, c.lc_messages, c.lang}) {
    if (!v) {
      *out << "unset ";
      continue;
    }
    *out << '"';
    for (const char *p = v; *p; ++p) {
      if (static_cast<unsigned char>(*p) < 0x80)
        *out << *p;
      else
        *out << "\\x" << std::hex << int(static_cast<unsigned char>(*p)) << std::dec;
    }
    *out << "\" ";
  }
}

class DetectLanguage : public ::testing::TestWithParam<LanguageEnv> {};

TEST_P(DetectLanguage, FollowsTheFirstVariableThatCounts) {
  const LanguageEnv &c = GetParam();
  ScopedEnv env;
  env.set("LC_ALL", c.lc_all);
  env.set("LC_MESSAGES", c.lc_messages);
  env.set("LANG", c.lang);
  EXPECT_EQ(detect_language(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DetectLanguage,
                         ::testing::Values(LanguageEnv{nullptr, nullptr, nullptr, 0},
                                           LanguageEnv{"C", nullptr, "ru_RU.UTF-8", 0},
                                           LanguageEnv{"POSIX", "C", "en_GB.UTF-8", 1},
                                           LanguageEnv{"en_US.UTF-8", nullptr, "ru_RU.UTF-8", 1},
                                           LanguageEnv{nullptr, nullptr, "RU", 0},
                                           LanguageEnv{nullptr, "", "ru_UA.UTF-8", 0},
                                           LanguageEnv{"", "", "", 0},
                                           LanguageEnv{nullptr, "ru", "en_US.UTF-8", 0},
                                           LanguageEnv{"x", nullptr, "ru_RU.UTF-8", 1},
                                           LanguageEnv{"c", nullptr, "ru_RU.UTF-8", 1},
                                           LanguageEnv{"de_DE.UTF-8", nullptr, nullptr, 1},
                                           LanguageEnv{"r", nullptr, nullptr, 1},
                                           LanguageEnv{"\xff\xfe", nullptr, "ru_RU.UTF-8", 1}));

}  // namespace
}  // namespace ravu::desktop
