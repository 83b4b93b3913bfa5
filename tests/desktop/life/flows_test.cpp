// Init, the start-up timers, the background mode and the window flows, on
// the real UI globals with the fake window, core and clock.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "app/app_state.h"
#include "app/flows.h"
#include "app/init.h"
#include "app/window_flows.h"
#include "app_harness.h"
#include "store/account.h"
#include "store/paths.h"
#include "text/translate.h"
#include "window/placement.h"

using namespace ravu::desktop;
using namespace ravu::desktop::test;
using namespace std::chrono_literals;

namespace {

class LifeFlows : public ::testing::Test {
 protected:
  LifeFlows() {
    h.env.set("LC_ALL", "ru_RU.UTF-8");
    h.env.unset("RAVU_VIEW");
    h.env.unset("RAVU_TAB");
    set_current_app(h.app);
  }
  ~LifeFlows() override { set_current_app({}); }

  AppState &app() { return *h.app; }
  FakeWindow &window() { return *h.window; }
  int count(const std::string &method) {
    int n = 0;
    for (const auto &r : h.core->requests) n += r.method == method;
    return n;
  }
  void store_account(const std::string &code, const std::string &language = "") {
    Account account;
    account.code = code;
    account.device_id = "0123456789abcdef0123456789abcdef";
    account.language = language;
    ASSERT_EQ(save_account(account), "");
  }

  AppHarness h;
};

TEST_F(LifeFlows, InitOnEmptyDataDirectory) {
  init_app_state(app());
  EXPECT_EQ(::access(state_file_path("account.json").c_str(), F_OK), 0);
  EXPECT_EQ(::access(state_file_path("routing.json").c_str(), F_OK), 0);
  EXPECT_EQ(h.state.screen(), "welcome");
  EXPECT_FALSE(h.state.logged_in());
  EXPECT_EQ(h.text.language(), 0);
  EXPECT_EQ(h.core->starts, 1);
  ASSERT_FALSE(h.core->requests.empty());
  EXPECT_EQ(h.core->requests.front().method, "geo_update");
  EXPECT_EQ(h.core->requests.front().params, (nlohmann::json{{"services", nlohmann::json::array()}}));
  EXPECT_FALSE(app().account.device_id.empty());
  EXPECT_FALSE(h.state.toast_visible());
}

TEST_F(LifeFlows, InitLanguageAndAccount) {
  struct Case {
    const char *stored, *env;
    int language;
  } cases[] = {{"en", "ru_RU.UTF-8", 1}, {"ru", "en_US.UTF-8", 0}, {"de", "en_US.UTF-8", 0},
               {"", "en_US.UTF-8", 1},   {"", "ru_RU.UTF-8", 0}};
  for (const Case &c : cases) {
    AppHarness fresh;
    fresh.env.set("LC_ALL", c.env);
    Account account;
    account.code = "1234567812345678";
    account.language = c.stored;
    ASSERT_EQ(save_account(account), "");
    FakeTray &tray = fresh.add_tray();
    init_app_state(*fresh.app);
    EXPECT_EQ(fresh.text.language(), c.language) << c.stored << " " << c.env;
    EXPECT_TRUE(fresh.state.logged_in());
    // Init's own update first; entering the workspace refreshes it again.
    ASSERT_FALSE(tray.updates.empty());
    for (const auto &update : tray.updates) EXPECT_EQ(update, std::make_pair(c.language, false));
  }
}

TEST_F(LifeFlows, EnvironmentOverridesTheFirstScreen) {
  store_account("1234567812345678");
  h.env.set("RAVU_VIEW", "billing");
  h.env.set("RAVU_TAB", "routing");
  init_app_state(app());
  EXPECT_EQ(h.state.screen(), "billing");
  EXPECT_EQ(h.state.page(), "routing");
}

TEST_F(LifeFlows, MissingCoreShowsLongToastAndGoesOn) {
  h.core->start_ok = false;
  init_app_state(app());
  EXPECT_TRUE(h.state.toast_visible());
  EXPECT_TRUE(h.state.toast_long());
  EXPECT_EQ(h.state.toast_text(), translate_text(0, "err_core_missing"));
  EXPECT_EQ(h.state.screen(), "welcome");
}

TEST_F(LifeFlows, StartupTimers) {
  h.clock->advance(0ms);
  init_app_state(app());
  // Work area 2 s, first update check 6 s, memory trim 10 s, refresh 20 s and,
  // for a copy that is not store-managed, the 6 h update check.
  EXPECT_EQ(h.clock->active_intervals(), (std::vector<std::chrono::milliseconds>{2s, 6s, 10s, 20s, 6h}));
  h.clock->advance(6s);
  EXPECT_EQ(h.clock->active_intervals(), (std::vector<std::chrono::milliseconds>{2s, 10s, 20s, 6h}));
  h.clock->advance(4s);
  EXPECT_EQ(h.clock->active_intervals(), (std::vector<std::chrono::milliseconds>{2s, 20s, 6h}));
  EXPECT_EQ(window().work_area_queries, 5);
  // The timers that the end of the program stops.
  shutdown_core(app());
  EXPECT_EQ(h.clock->active_intervals(), (std::vector<std::chrono::milliseconds>{6h}));
}

TEST_F(LifeFlows, WorkAreaWatchReplacesOnChangeOnly) {
  window().work_area = WorkArea{1920, 1080};
  app().work_area = WorkArea{1920, 1080};
  watch_work_area(app());
  h.clock->advance(4s);
  EXPECT_TRUE(window().ops.empty());
  window().work_area = WorkArea{1366, 768};
  window().inner = {714, 983};
  h.clock->advance(2s);
  EXPECT_EQ(window().ops, (std::vector<std::string>{"scale 0.7861", "resize 508x699", "icon 128x128", "move 429,34"}));
  EXPECT_DOUBLE_EQ(h.state.ui_scale(), static_cast<double>(work_area_scale(WorkArea{1366, 768})));
  // No work area at all is a reading of its own: no move, scale 1.
  window().ops.clear();
  window().work_area.reset();
  h.clock->advance(2s);
  EXPECT_EQ(window().ops, (std::vector<std::string>{"scale 1.0000", "resize 646x889", "icon 128x128"}));
}

TEST_F(LifeFlows, BackgroundModeTrimsAndPolls) {
  window().background = true;
  watch_work_area(app());
  minimize_window(app());
  EXPECT_EQ(window().ops, (std::vector<std::string>{"minimize"}));
  EXPECT_TRUE(app().hidden);
  const int queries = window().work_area_queries;
  h.clock->advance(5s);
  EXPECT_EQ(count("release_apps_cache"), 0) << "the first trim only returns memory";
  h.clock->advance(300s);
  EXPECT_EQ(count("release_apps_cache"), 1);
  EXPECT_FALSE(app().apps_scanned);
  h.clock->advance(300s);
  EXPECT_EQ(count("release_apps_cache"), 2);
  EXPECT_EQ(window().work_area_queries, queries) << "no work-area query while hidden";
  EXPECT_TRUE(app().hidden);
  // The window layer cannot answer: counted as restored at the next poll.
  window().background.reset();
  h.clock->advance(5s);  // the poll at 610 s
  EXPECT_FALSE(app().hidden);
  EXPECT_EQ(window().work_area_queries, queries);
  EXPECT_FALSE(app().trim_timer->active());
  EXPECT_FALSE(app().restore_timer->active());
  h.clock->advance(2s);
  EXPECT_EQ(window().work_area_queries, queries + 1);
}

TEST_F(LifeFlows, MinimisingAgainResetsTheTrimCount) {
  window().background = true;
  minimize_window(app());
  h.clock->advance(100s);  // one trim at 5 s
  minimize_window(app());
  h.clock->advance(205s);  // 305 s: would have been the second trim
  EXPECT_EQ(count("release_apps_cache"), 0);
  h.clock->advance(200s);  // 5 s + 300 s after the second minimise
  EXPECT_EQ(count("release_apps_cache"), 1);
}

TEST_F(LifeFlows, HiddenFourMinutesHadOneTrim) {
  window().background = true;
  close_window(app());  // no tray: ends the program instead
  EXPECT_EQ(h.core->shutdowns, 1);
  AppHarness tray_run;
  set_current_app(tray_run.app);
  tray_run.add_tray();
  tray_run.window->background = true;
  close_window(*tray_run.app);
  EXPECT_EQ(tray_run.window->ops, (std::vector<std::string>{"hide"}));
  EXPECT_EQ(tray_run.core->shutdowns, 0);
  tray_run.clock->advance(240s);
  EXPECT_EQ(tray_run.app->trim_count, 1);
  EXPECT_TRUE(tray_run.core->requests.empty());
  tray_run.window->background = false;
  tray_run.clock->advance(10s);
  EXPECT_FALSE(tray_run.app->hidden);
}

TEST_F(LifeFlows, ShutdownStopsTheBackgroundTimers) {
  window().background = true;
  minimize_window(app());
  shutdown_core(app());
  window().background = false;
  h.clock->advance(1000s);
  EXPECT_EQ(count("release_apps_cache"), 0);
  EXPECT_TRUE(app().hidden);
}

TEST_F(LifeFlows, PresentWindowOrder) {
  window().work_area = WorkArea{1920, 1080};
  window().inner = {646, 889};
  window().background = true;
  minimize_window(app());
  window().ops.clear();
  present_window(app());
  EXPECT_EQ(window().ops, (std::vector<std::string>{"show", "scale 1.1055", "resize 714x983", "icon 128x128",
                                                    "move 603,48", "raise"}));
  EXPECT_EQ(app().work_area, (WorkArea{1920, 1080}));
  EXPECT_FALSE(app().hidden);
  EXPECT_FALSE(app().trim_timer->active());
  EXPECT_FALSE(app().restore_timer->active());
  EXPECT_TRUE(app().work_area_timer->active());
}

TEST_F(LifeFlows, PlacementWithoutNativeWindowOrX11) {
  window().work_area = WorkArea{1920, 1080};
  window().native = false;
  place_window(app());
  EXPECT_EQ(window().ops, (std::vector<std::string>{"scale 1.1055", "resize 714x983"}));
  window().ops.clear();
  window().native = true;
  window().x11 = false;
  apply_window_geometry(window());
  EXPECT_TRUE(window().ops.empty()) << "neither icon nor move without X11";
}

TEST_F(LifeFlows, DragFollowsThePointerWhileTheButtonIsHeld) {
  window().factor = 1.1055;
  window_drag_move(window(), 300, 200, 100, 20);
  EXPECT_TRUE(window().ops.empty()) << "a failed pointer query moves nothing";
  window().pointer = WindowPort::Pointer{500, 400, true};
  window_drag_move(window(), 300, 200, 100, 20);
  window().pointer = WindowPort::Pointer{500, 400, false};
  window_drag_move(window(), 300, 200, 100, 20);
  EXPECT_EQ(window().ops, (std::vector<std::string>{"move 389,378", "shift_logical 200,180"}));
  window().ops.clear();
  window_drag_start(window());
  EXPECT_TRUE(window().ops.empty());
  window().x11 = false;
  window_drag_start(window());
  EXPECT_EQ(window().ops, (std::vector<std::string>{"system_move"}));
}

TEST_F(LifeFlows, InstallUpdateNeedsAKnownRelease) {
  install_update(app());
  EXPECT_FALSE(h.state.toast_visible());
  app().update = Release{"2.60", "https://example.invalid/ravu.AppImage"};
  install_update(app());
  EXPECT_TRUE(h.state.toast_visible());
  EXPECT_FALSE(h.state.toast_long());
  EXPECT_EQ(h.state.toast_text(), translate_text(0, "update_downloading"));
}

TEST_F(LifeFlows, RefreshTickSkipsHiddenShuttingDownAndLoggedOut) {
  // Until the region and subscription flows arrive these requests are
  // silent; the tick must in any case ask nothing in these states.
  app().account.code = "";
  on_refresh_tick(app());
  app().account.code = "1234567812345678";
  app().hidden = true;
  on_refresh_tick(app());
  app().hidden = false;
  app().shutting_down = true;
  on_refresh_tick(app());
  EXPECT_TRUE(h.api->calls().empty());
}

TEST_F(LifeFlows, TrayToggleTable) {
  struct Case {
    bool wanted, core_connected;
    const char *code;
    bool region;
    bool presents;
  } cases[] = {
      {true, false, "1234567812345678", true, false},
      {false, true, "1234567812345678", true, false},
      {false, false, "", true, true},
      {false, false, "1234567812345678", false, true},
      {false, false, "1234567812345678", true, false},
  };
  for (const Case &c : cases) {
    window().ops.clear();
    app().tunnel_wanted = c.wanted;
    h.core->is_connected = c.core_connected;
    app().account.code = c.code;
    app().selected_country.reset();
    if (c.region) app().selected_country = Country{};
    on_tray_toggle();
    EXPECT_EQ(!window().ops.empty() && window().ops.front() == "show", c.presents)
        << c.wanted << c.core_connected << c.code << c.region;
  }
  window().ops.clear();
  on_present_request();
  EXPECT_EQ(window().ops.front(), "show");
  on_tray_quit();
  EXPECT_EQ(h.core->shutdowns, 1);
  set_current_app({});
  window().ops.clear();
  on_present_request();
  EXPECT_TRUE(window().ops.empty()) << "no state: nothing happens";
}

}  // namespace
