// The end of the program: once, timers, the core, the offline heartbeat.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app_state.h"
#include "app_harness.h"

namespace ravu::desktop {
namespace {

using namespace std::chrono_literals;
using test::AppHarness;

TEST(ShutdownCore, StopsRunningTimersEndsTheCoreAndSendsTheOfflineHeartbeat) {
  AppHarness h;
  AppState &app = *h.app;
  app.account.code = "1234567890123456";
  app.account.device_id = "dev-1";
  app.tunnel_wanted = true;
  app.connect_attempt = 4;
  auto start = [&](std::unique_ptr<Timer> &slot) {
    slot = app.clock->make_timer([] {});
    slot->start(60s, true);
  };
  for (auto *t : {&app.traffic_timer, &app.reconnect_timer, &app.refresh_timer, &app.trim_timer,
                  &app.restore_timer, &app.work_area_timer, &app.memory_trim_timer,
                  &app.update_check_timer})
    start(*t);

  shutdown_core(app);
  EXPECT_TRUE(app.shutdown_done);
  EXPECT_TRUE(app.shutting_down);
  EXPECT_FALSE(app.tunnel_wanted);
  EXPECT_EQ(app.connect_attempt, 5u);
  for (auto *t : {&app.traffic_timer, &app.reconnect_timer, &app.refresh_timer, &app.trim_timer,
                  &app.restore_timer, &app.work_area_timer})
    EXPECT_FALSE((*t)->active());
  EXPECT_TRUE(app.memory_trim_timer->active());
  EXPECT_TRUE(app.update_check_timer->active());
  EXPECT_EQ(h.core->shutdowns, 1);
  ASSERT_EQ(h.api->offline.size(), 1u);
  EXPECT_EQ(h.api->offline[0], (std::pair<std::string, std::string>{"1234567890123456", "dev-1"}));

  shutdown_core(app);  // once only
  EXPECT_EQ(h.core->shutdowns, 1);
  EXPECT_EQ(h.api->offline.size(), 1u);
  EXPECT_EQ(app.connect_attempt, 5u);
}

TEST(ShutdownCore, LoggedOutUserSendsNoHeartbeat) {
  AppHarness h;
  shutdown_core(*h.app);
  EXPECT_EQ(h.core->shutdowns, 1);
  EXPECT_TRUE(h.api->offline.empty());
}

}  // namespace
}  // namespace ravu::desktop
