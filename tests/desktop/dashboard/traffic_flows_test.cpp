// The 60 s tick while connected: the periodic heartbeat and its forced
// disconnect, the traffic totals and the usage reports. Built with UBSan: the
// arithmetic rows near the 64-bit limits must run clean.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "flow_fixture.h"
#include "linux/log.h"
#include "temp_dir.h"

namespace ravu::desktop::test {
namespace {

// Rows near this limit check that the sums and differences saturate instead of overflowing.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Connected through a user connect; the traffic timer is running.
void connected(Flow &t) {
  t.answer_link(std::string(kLink));
  on_connect_clicked(t.app);
  t.settle();
  ASSERT_EQ(t.core_count("connect"), 1);
  t.reply(0, {{"ok", true}});
  set_connection_state(t.app, "connected");
}

using Traffic = FlowTest;

// The first tick fires at exactly 60000 ms after the success. It sends a periodic_heartbeat with
// the code and device, plus a "traffic" core request with null params. Each further 60 s adds one
// of each.
TEST_F(Traffic, TheFirstTickComesSixtySecondsAfterTheConnect) {
  connected(*this);
  h.api->answer<ApiResult<Done>>("periodic_heartbeat", Done{});
  h.clock->advance(59999ms);
  settle();
  EXPECT_EQ(core_count("traffic"), 0);
  h.clock->advance(1ms);
  settle();
  EXPECT_EQ(h.api->calls("periodic_heartbeat").at(0).args, (json{{"code", kCode}, {"device_id", kDevice}}));
  ASSERT_EQ(core_count("traffic"), 1);
  EXPECT_EQ(last_core("traffic")->params, nullptr);
  h.clock->advance(60s);
  settle();
  EXPECT_EQ(core_count("traffic"), 2);
  EXPECT_EQ(h.api->count("periodic_heartbeat"), 2);
}

// With an empty code, the tick sends neither the heartbeat nor the traffic request.
TEST_F(Traffic, AnEmptyNumberSendsNothing) {
  connected(*this);
  app.account.code.clear();
  h.clock->advance(60s);
  settle();
  EXPECT_EQ(h.api->count("periodic_heartbeat"), 0);
  EXPECT_EQ(core_count("traffic"), 0);
}

// One traffic reply after given last totals and pending bytes: what is
// reported and what stays once the report succeeded.
TEST_F(Traffic, TotalsToUsage) {
  // Usage is the growth of up plus down, added to the pending bytes, then split into whole MiB
  // (1048576 bytes). In "first tick", 3000000 + 2000000 = 5000000 bytes gives 4 MB, with 5000000 −
  // 4194304 = 805696 bytes left pending. A premium region reports to the whitelist field instead.
  // Below 1 MiB nothing is sent: 1000 + 1000 = 2000 bytes stay pending.
  struct Row {
    const char *name;
    std::int64_t last_up, last_down, pending;
    json reply;
    bool premium;
    std::int64_t normal_mb, whitelist_mb;  // -1: no report
    std::int64_t kept_up, kept_down, pending_after;
  };
  const Row rows[] = {
      {"first tick", 0, 0, 0, {{"ok", true}, {"up", 3000000}, {"down", 2000000}}, false, 4, 0, 3000000, 2000000,
       805696},
      {"premium", 0, 0, 0, {{"ok", true}, {"up", 3000000}, {"down", 2000000}}, true, 0, 4, 3000000, 2000000, 805696},
      {"growth", 1000, 1000, 0, {{"ok", true}, {"up", 1049576}, {"down", 1000}}, false, 1, 0, 1049576, 1000, 0},
      {"below 1 MiB waits", 0, 0, 1000, {{"ok", true}, {"up", 1000}, {"down", 0}}, false, -1, -1, 1000, 0, 2000},
      {"drop resets both", 5000000, 5000000, 0, {{"ok", true}, {"up", 2097152}, {"down", 6000000}}, false, 7, 0,
       2097152, 6000000, 8097152 - 7 * 1048576},
      {"fraction counts 0", 100, 0, 0, {{"ok", true}, {"up", 2.5}, {"down", 1048576}}, false, 1, 0, 0, 1048576, 0},
      {"missing counts 0", 0, 0, 0, {{"ok", true}, {"down", 1048576}}, false, 1, 0, 0, 1048576, 0},
      {"above int64 counts 0", 0, 0, 0, {{"ok", true}, {"up", std::uint64_t(kMax) + 1}, {"down", 1048576}}, false, 1,
       0, 0, 1048576, 0},
      {"ok missing", 0, 0, 0, {{"up", 3000000}, {"down", 2000000}}, false, -1, -1, 0, 0, 0},
      {"ok as text", 0, 0, 0, {{"ok", "true"}, {"up", 3000000}}, false, -1, -1, 0, 0, 0},
      {"not an object", 7, 7, 0, json::array({1, 2}), false, -1, -1, 7, 7, 0},
      {"near the limit", 0, 0, 0, {{"ok", true}, {"up", kMax}, {"down", kMax}}, false, kMax / 1048576, 0, kMax, kMax,
       kMax - (kMax / 1048576) * 1048576},
      {"pending saturates", 0, 0, kMax - 10, {{"ok", true}, {"up", kMax}, {"down", 0}}, false, kMax / 1048576, 0,
       kMax, 0, kMax - (kMax / 1048576) * 1048576},
      {"negative totals", -5, -5, 0, {{"ok", true}, {"up", -kMax - 1}, {"down", -kMax - 1}}, false, -1, -1,
       -kMax - 1, -kMax - 1, 0},
      {"from negative", -kMax - 1, -kMax - 1, 0, {{"ok", true}, {"up", kMax}, {"down", kMax}}, false,
       kMax / 1048576, 0, kMax, kMax, kMax - (kMax / 1048576) * 1048576},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Flow t;
    t.app.selected_country = test::region(7, row.premium);
    t.app.traffic_last_up = row.last_up;
    t.app.traffic_last_down = row.last_down;
    t.app.pending_usage_bytes = row.pending;
    t.h.api->answer<ApiResult<Done>>("report_usage", Done{});
    // The reply is handed over directly, with no tick. The code and device given must match the
    // account for it to count.
    on_traffic_reply(t.app, kCode, kDevice, row.reply, "");
    t.settle();
    EXPECT_EQ(t.app.traffic_last_up, row.kept_up);
    EXPECT_EQ(t.app.traffic_last_down, row.kept_down);
    if (row.normal_mb < 0) {
      EXPECT_EQ(t.h.api->count("report_usage"), 0);
    } else {
      ASSERT_EQ(t.h.api->count("report_usage"), 1);
      EXPECT_EQ(t.h.api->calls("report_usage")[0].args, (json{{"code", kCode},
                                                               {"device_id", kDevice},
                                                               {"delta_normal_mb", row.normal_mb},
                                                               {"delta_whitelist_mb", row.whitelist_mb}}));
    }
    EXPECT_EQ(t.app.pending_usage_bytes, row.pending_after);
  }
}

TEST_F(Traffic, AFailedReportKeepsTheBytesForTheNextOne) {
  // The queued answers are used in order: the first report fails and the second succeeds. After
  // the failure, 3000000 bytes stay pending. The next reply grows only down, by 2000000, so
  // 5000000 bytes give 4 MB and 805696 remain.
  h.api->answer<ApiResult<Done>>("report_usage", err(ApiErrorKind::Network));
  h.api->answer<ApiResult<Done>>("report_usage", Done{});
  on_traffic_reply(app, kCode, kDevice, {{"ok", true}, {"up", 3000000}, {"down", 0}}, "");
  settle();
  EXPECT_EQ(app.pending_usage_bytes, 3000000);
  on_traffic_reply(app, kCode, kDevice, {{"ok", true}, {"up", 3000000}, {"down", 2000000}}, "");
  settle();
  ASSERT_EQ(h.api->count("report_usage"), 2);
  EXPECT_EQ(h.api->calls("report_usage")[1].args["delta_normal_mb"], 4);
  EXPECT_EQ(app.pending_usage_bytes, 805696);
}

// While one report is under way no other goes out: the bytes of the next
// tick wait, so that none are counted twice.
TEST_F(Traffic, OneReportAtATime) {
  h.api->answer<ApiResult<Done>>("report_usage", Done{});
  // The first report, 2 MB, is held in flight. The second reply's growth of 2097152 bytes must
  // wait as pending rather than go out as a second report. A third reply with unchanged totals
  // then sends only those 2 MB.
  h.api->hold("report_usage");
  on_traffic_reply(app, kCode, kDevice, {{"ok", true}, {"up", 2097152}, {"down", 0}}, "");
  ASSERT_TRUE(h.api->wait_for_calls("report_usage", 1));
  on_traffic_reply(app, kCode, kDevice, {{"ok", true}, {"up", 4194304}, {"down", 0}}, "");
  test::pump_for(20ms);
  EXPECT_EQ(h.api->count("report_usage"), 1);
  h.api->release("report_usage");
  settle();
  EXPECT_EQ(app.pending_usage_bytes, 2097152);
  on_traffic_reply(app, kCode, kDevice, {{"ok", true}, {"up", 4194304}, {"down", 0}}, "");
  settle();
  ASSERT_EQ(h.api->count("report_usage"), 2);
  EXPECT_EQ(h.api->calls("report_usage")[1].args["delta_normal_mb"], 2);
  EXPECT_EQ(app.pending_usage_bytes, 0);
}

// Replies sent for the previous account change nothing for the next one.
TEST_F(Traffic, RepliesForThePreviousAccountAreDropped) {
  // A reply for another account code changes neither the totals nor the pending bytes.
  on_traffic_reply(app, "0000111100001111", kDevice, {{"ok", true}, {"up", 3000000}, {"down", 0}}, "");
  EXPECT_EQ(app.traffic_last_up, 0);
  EXPECT_EQ(app.pending_usage_bytes, 0);

  h.api->answer<ApiResult<Done>>("report_usage", Done{});
  h.api->hold("report_usage");
  on_traffic_reply(app, kCode, kDevice, {{"ok", true}, {"up", 3000000}, {"down", 0}}, "");
  ASSERT_TRUE(h.api->wait_for_calls("report_usage", 1));
  // The account changes while the report is in flight. Its success then subtracts nothing from the
  // new account's 3000000 pending bytes, yet it still clears usage_in_flight.
  app.account.code = "0000111100001111";
  h.api->release("report_usage");
  settle();
  EXPECT_EQ(app.pending_usage_bytes, 3000000);
  EXPECT_FALSE(app.usage_in_flight);
}

TEST_F(Traffic, TheTickSendsTheTotalsOnToUsage) {
  connected(*this);
  h.api->answer<ApiResult<Done>>("report_usage", Done{});
  h.clock->advance(60s);
  settle();
  // The traffic request made by the tick is answered here. 5000000 bytes are reported as 4 MB.
  reply(core_index("traffic"), {{"ok", true}, {"up", 3000000}, {"down", 2000000}});
  settle();
  ASSERT_EQ(h.api->count("report_usage"), 1);
  EXPECT_EQ(h.api->calls("report_usage")[0].args["delta_normal_mb"], 4);
}

// The backend refuses the device at the periodic heartbeat: a forced
// disconnect in a fixed order, with no offline heartbeat.
TEST_F(Traffic, DeviceLimitForcesADisconnect) {
  ravu::test::TempDir dir;
  const std::string log = dir.path() + "/ravu.log";
  connected(*this);
  test::FakeTray &tray = h.add_tray();
  // A DeviceLimit error on the periodic heartbeat forces the disconnect. It is logged, it bumps
  // the attempt, it stops the timer, it sends the core "disconnect" last, and it shows a long
  // err_device_limit toast.
  h.api->answer<ApiResult<Done>>("periodic_heartbeat", err(ApiErrorKind::DeviceLimit, "limit"));
  ASSERT_TRUE(set_log_file(log));
  const std::uint64_t before = app.connect_attempt;
  h.clock->advance(60s);
  settle();
  set_log_file("/nonexistent-dir/ravu.log");
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "[ravu] принудительное отключение: лимит устройств\n");
  EXPECT_EQ(app.connect_attempt, before + 1);
  EXPECT_FALSE(app.connected);
  EXPECT_FALSE(app.tunnel_wanted);
  EXPECT_EQ(h.state.connection_state(), "disconnecting");
  EXPECT_FALSE(tray.updates.back().second);
  EXPECT_FALSE(app.traffic_timer->active());
  ASSERT_EQ(h.core->methods().back(), "disconnect");
  EXPECT_EQ(h.state.toast_text(), text_of(0, "err_device_limit"));
  EXPECT_TRUE(h.state.toast_long());
  // Even after the disconnect reply, a forced disconnect sends no offline heartbeat.
  reply(core_index("disconnect"), nullptr);
  settle();
  EXPECT_EQ(h.api->count("disconnect_offline"), 0);

  // With an active subscription the next toggle connects again.
  set_connection_state(app, "disconnected");
  toggle_connection(app);
  settle();
  EXPECT_EQ(h.state.connection_state(), "connecting");
  // The count of 2 includes the connect_heartbeat from the first connect in connected().
  EXPECT_EQ(h.api->count("connect_heartbeat"), 2);
  EXPECT_EQ(core_count("connect"), 2);
}

TEST_F(Traffic, OtherHeartbeatErrorsAreIgnored) {
  connected(*this);
  // A Network error on the heartbeat leaves the tunnel connected and sends no disconnect.
  h.api->answer<ApiResult<Done>>("periodic_heartbeat", err(ApiErrorKind::Network));
  h.clock->advance(60s);
  settle();
  EXPECT_EQ(h.state.connection_state(), "connected");
  EXPECT_EQ(core_count("disconnect"), 0);
}

}  // namespace
}  // namespace ravu::desktop::test
