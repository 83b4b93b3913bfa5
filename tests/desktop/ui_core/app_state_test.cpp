// The application state's UI plumbing: the UI accessor, busy flag, toasts
// on a fake clock, the status refresh and the panic line.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_state.h"
#include "app_harness.h"
#include "linux/log.h"
#include "temp_dir.h"

namespace ravu::desktop {
namespace {

using namespace std::chrono_literals;
using test::AppHarness;

TEST(UiAccessor, YieldsTheUiOnlyOnTheUiThreadWhileTheWindowExists) {
  AppHarness h;
  EXPECT_TRUE(h.app->ui_window().has_value());

  bool on_other_thread = true;
  std::thread([&] { on_other_thread = h.app->ui_window().has_value(); }).join();
  EXPECT_FALSE(on_other_thread);

  h.window->open = false;
  EXPECT_FALSE(h.app->ui_window().has_value());
  h.window->open = true;
  h.close_window();
  EXPECT_FALSE(h.app->ui_window().has_value());
}

TEST(SetBusy, SetsTheFlagAndTheUiAndKeepsTheFlagWithoutAWindow) {
  AppHarness h;
  set_busy(*h.app, true);
  EXPECT_TRUE(h.app->busy);
  EXPECT_TRUE(h.state.auth_busy());

  h.close_window();
  set_busy(*h.app, false);
  EXPECT_FALSE(h.app->busy);
  EXPECT_TRUE(h.state.auth_busy());  // the UI write is skipped
}

TEST(Toast, ShortToastHidesAfterTwoAndAHalfSecondsAndKeepsItsText) {
  AppHarness h;
  show_toast(*h.app, "Скопировано", false);
  EXPECT_TRUE(h.state.toast_visible());
  EXPECT_EQ(h.state.toast_text(), "Скопировано");
  EXPECT_FALSE(h.state.toast_long());
  h.clock->advance(2499ms);
  EXPECT_TRUE(h.state.toast_visible());
  h.clock->advance(1ms);
  EXPECT_FALSE(h.state.toast_visible());
  EXPECT_EQ(h.state.toast_text(), "Скопировано");
}

TEST(Toast, LongToastStaysFiveSeconds) {
  AppHarness h;
  show_toast(*h.app, "Ошибка сети", true);
  EXPECT_TRUE(h.state.toast_long());
  h.clock->advance(4999ms);
  EXPECT_TRUE(h.state.toast_visible());
  h.clock->advance(1ms);
  EXPECT_FALSE(h.state.toast_visible());
}

// The first toast's timer must not cut the second one short.
TEST(Toast, SecondToastReplacesTheFirstAndGetsItsFullTime) {
  AppHarness h;
  show_toast(*h.app, "первый", false);
  h.clock->advance(1000ms);
  show_toast(*h.app, "второй", false);
  EXPECT_EQ(h.state.toast_text(), "второй");
  EXPECT_EQ(h.clock->active_timers(), 1);
  h.clock->advance(2499ms);
  EXPECT_TRUE(h.state.toast_visible());
  h.clock->advance(1ms);
  EXPECT_FALSE(h.state.toast_visible());
}

TEST(Toast, WithoutAWindowNothingHappensAtAll) {
  AppHarness h;
  h.close_window();
  show_toast(*h.app, "никто не увидит", true);
  EXPECT_FALSE(h.state.toast_visible());
  EXPECT_EQ(h.state.toast_text(), "");
  EXPECT_EQ(h.clock->active_timers(), 0);
}

TEST(Toast, HideAfterTheWindowWentAwayChangesNothing) {
  AppHarness h;
  show_toast(*h.app, "текст", false);
  h.close_window();
  h.clock->advance(3s);
  EXPECT_TRUE(h.state.toast_visible());
}

TEST(Toast, TimerDoesNothingOnceTheStateIsGone) {
  AppHarness h;
  show_toast(*h.app, "текст", false);
  // The timer normally dies with the state; one kept alive must stay harmless.
  std::unique_ptr<Timer> kept = std::move(h.app->toast_timer);
  h.app.reset();
  h.clock->advance(3s);
  EXPECT_TRUE(h.state.toast_visible());
}

TEST(RefreshStatusUi, WritesTheStateAndTellsTheTrayOnlyWhenConnected) {
  AppHarness h;
  h.app->connection_state = "connecting";
  refresh_status_ui(*h.app);  // no tray
  EXPECT_EQ(h.state.connection_state(), "connecting");

  test::FakeTray &tray = h.add_tray();
  h.app->language = 1;
  refresh_status_ui(*h.app);
  h.app->connection_state = "connected";
  refresh_status_ui(*h.app);
  EXPECT_EQ(tray.updates, (std::vector<std::pair<int, bool>>{{1, false}, {1, true}}));
  EXPECT_TRUE(h.state.tunnel_up());

  h.close_window();
  h.app->connection_state = "disconnected";
  refresh_status_ui(*h.app);
  EXPECT_EQ(h.state.connection_state(), "connected");
  EXPECT_EQ(tray.updates.back(), (std::pair<int, bool>{1, false}));
}

TEST(LogPanic, WritesTheRussianPanicLine) {
  ravu::test::TempDir dir;
  const std::string path = dir.path() + "/ravu.log";
  ASSERT_TRUE(set_log_file(path));
  log_panic("index out of range");
  set_log_file("/nonexistent-dir/ravu.log");  // back to standard error
  EXPECT_EQ(ravu::test::read_file(path), "[ravu] паника: index out of range\n");
}

}  // namespace
}  // namespace ravu::desktop
