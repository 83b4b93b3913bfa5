// Connection control: the toggle, the core's connect reply and its outcome
// handlers, the region switch, the core's state events, the reconnect timer
// and the disconnect with its offline heartbeat and deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <nlohmann/json.hpp>

#include "flow_fixture.h"
#include "linux/log.h"
#include "store/account.h"
#include "temp_dir.h"

namespace ravu::desktop::test {
namespace {

// A user connect whose link has come and whose "connect" waits for the core.
void connect_to_core(Flow &t) {
  t.answer_link(std::string(kLink));
  on_connect_clicked(t.app);
  t.settle();
  ASSERT_EQ(t.core_count("connect"), 1);
}

using ConnectReply = FlowTest;

// Every row starts from a fresh Flow, so nothing carries over between rows, and reply(0, ...)
// answers the first core request, which is the "connect". Language 0 gives the Russian texts and 1
// the English ones.
TEST_F(ConnectReply, OutcomesOfTheCoresReply) {
  struct Row {
    const char *name;
    json result;
    std::string error;
    int language;
    QString toast;  // empty: none
    bool disconnect_sent;
  };
  // A non-empty error string stands for a failed request. A result that is not an object, or an
  // "ok" that is not the boolean true (as in the "ok as text" row), counts as a refusal. A refusal
  // with neither toast_key nor error falls back to the generic configuration text, and a
  // non-string toast_key does too. Only "superseded" refuses without a toast or a disconnect.
  const Row rows[] = {
      {"request failed", nullptr, "ядро остановлено", 0, text_of(0, "err_tunnel_failed"), true},
      {"not an object ru", json::array(), "", 0, QStringLiteral("Не удалось получить конфигурацию сервера"), true},
      {"not an object en", "ok", "", 1, QStringLiteral("Failed to get server configuration"), true},
      {"empty refusal", {{"ok", false}}, "", 1, QStringLiteral("Failed to get server configuration"), true},
      {"superseded", {{"ok", false}, {"superseded", true}}, "", 0, QString(), false},
      {"toast key", {{"ok", false}, {"toast_key", "err_adapter_busy"}, {"error", "busy"}}, "", 0,
       text_of(0, "err_adapter_busy"), true},
      {"error text", {{"ok", false}, {"error", "конфиг не собран"}}, "", 0, QStringLiteral("конфиг не собран"), true},
      {"ok as text", {{"ok", "true"}, {"toast_key", 5}}, "", 1, QStringLiteral("Failed to get server configuration"),
       true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Flow t;
    t.app.language = row.language;
    connect_to_core(t);
    t.reply(0, row.result, row.error);
    EXPECT_EQ(t.h.state.toast_text(), row.toast);
    EXPECT_EQ(t.core_count("disconnect"), row.disconnect_sent ? 1 : 0);
    if (row.disconnect_sent) {
      // The cleanup disconnect is sent with null params.
      EXPECT_EQ(t.last_core("disconnect")->params, nullptr);
      EXPECT_TRUE(t.h.state.toast_long());
      EXPECT_EQ(t.h.state.connection_state(), "disconnected");
      EXPECT_FALSE(t.app.connected);
      EXPECT_FALSE(t.app.tunnel_wanted);
    } else {
      EXPECT_EQ(t.h.state.connection_state(), "connecting");
      EXPECT_TRUE(t.app.tunnel_wanted);
    }
    // No outcome in this table may leave a running traffic timer, whether the timer was never made
    // or was stopped.
    EXPECT_FALSE(t.app.traffic_timer && t.app.traffic_timer->active());
  }
}

// The nonzero totals 50 and 60 prove that a successful reply zeroes them rather than leaving them
// as they were.
TEST_F(ConnectReply, SuccessZeroesTheTotalsStartsTheTrafficTimerAndWarnsOfAForeignProxyOnce) {
  ravu::test::TempDir dir;
  const std::string log = dir.path() + "/ravu.log";
  ASSERT_TRUE(set_log_file(log));
  app.traffic_last_up = 50;
  app.traffic_last_down = 60;
  connect_to_core(*this);
  reply(0, {{"ok", true}, {"foreign_proxy", "127.0.0.1:8080"}});
  EXPECT_EQ(h.state.connection_state(), "connected");
  EXPECT_EQ(app.traffic_last_up, 0);
  EXPECT_EQ(app.traffic_last_down, 0);
  ASSERT_TRUE(app.traffic_timer);
  EXPECT_TRUE(app.traffic_timer->active());
  EXPECT_EQ(h.state.toast_text(), text_of(0, "warn_foreign_proxy"));
  EXPECT_TRUE(h.state.toast_long());

  hide_toast(app);
  // The switch to region 7, the region already selected, makes a second attempt whose success
  // reports the same foreign proxy. core_index picks that newer "connect".
  start_region_switch(app, 7, app.selected_country);
  settle();
  reply(core_index("connect"), {{"ok", true}, {"foreign_proxy", "127.0.0.1:8080"}});
  // The second success with the same proxy raises no toast.
  EXPECT_FALSE(h.state.toast_visible());
  // Logging is pointed at an unusable path before the temp file is read back.
  set_log_file("/nonexistent-dir/ravu.log");
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "[ravu] чужой системный прокси на петле: 127.0.0.1:8080\n");
}

// Attempt 1's reply arrives after attempt 2 began: superseded, whatever it
// says, and the newer tunnel is left alone.
TEST_F(ConnectReply, TheReplyOfAnOutdatedAttemptWritesAndSendsNothing) {
  // One late reply is a success and one is a refusal with a toast key. Both must be ignored,
  // because the region switch began a second attempt.
  for (json late : {json{{"ok", true}}, json{{"ok", false}, {"toast_key", "err_bad_config"}}}) {
    SCOPED_TRACE(late.dump());
    Flow t;
    connect_to_core(t);
    start_region_switch(t.app, 8, t.app.selected_country);
    t.settle();
    ASSERT_EQ(t.core_count("connect"), 2);
    // Index 0 is attempt 1's "connect". Index 1, answered below, belongs to the region switch.
    t.reply(0, late);
    EXPECT_EQ(t.h.state.connection_state(), "connecting");
    EXPECT_TRUE(t.app.tunnel_wanted);
    EXPECT_FALSE(t.app.traffic_timer && t.app.traffic_timer->active());
    EXPECT_EQ(t.core_count("disconnect"), 0);
    EXPECT_EQ(t.h.state.toast_text(), "");
    // The current attempt's reply still counts.
    t.reply(1, {{"ok", true}});
    EXPECT_TRUE(t.app.traffic_timer && t.app.traffic_timer->active());
  }
}

using RegionSwitch = FlowTest;

// The user has already moved to region 8, and the switch back from region 7 fails at the link
// fetch. With an empty error message the toast is the generic err_link text. load_account shows
// that the restored region also reached the stored account.
TEST_F(RegionSwitch, AFailurePutsThePreviousRegionBackAndSavesIt) {
  const Country previous = app.selected_country.value();
  app.selected_country = test::region(8);
  app.account.selected_country = app.selected_country;
  answer_link(err(ApiErrorKind::Http));
  start_region_switch(app, 8, previous);
  settle();
  EXPECT_EQ(app.selected_country, previous);
  EXPECT_EQ(app.account.selected_country, previous);
  EXPECT_EQ(load_account().selected_country, previous);
  EXPECT_EQ(h.state.toast_text(), text_of(0, "err_link"));
  EXPECT_TRUE(h.state.toast_long());
  // The state text is the core's to tell.
  EXPECT_EQ(h.state.connection_state(), "disconnected");
  EXPECT_FALSE(app.connected);
}

// hold keeps the link fetch pending. settle(1) lets everything else finish, so region 9 is chosen
// while the switch is still open. The failing fetch must then keep 9, and its toast shows the
// backend's own message instead of err_link.
TEST_F(RegionSwitch, ARegionChosenMeanwhileIsLeftAlone) {
  const Country previous = app.selected_country.value();
  app.selected_country = test::region(8);
  answer_link(err(ApiErrorKind::Http, "Нет серверов"));
  h.api->hold("fetch_server_link");
  start_region_switch(app, 8, previous);
  settle(1);
  app.selected_country = test::region(9);
  h.api->release("fetch_server_link");
  settle();
  EXPECT_EQ(app.selected_country->id, 9);
  EXPECT_EQ(h.state.toast_text(), "Нет серверов");
}

// The first switch succeeds. The second ends superseded. Neither may change the selected region 8
// or raise a toast.
TEST_F(RegionSwitch, SuccessAndSupersededShowNothing) {
  const Country previous = app.selected_country.value();
  app.selected_country = test::region(8);
  answer_link(std::string(kLink));
  start_region_switch(app, 8, previous);
  settle();
  reply(0, {{"ok", true}});
  start_region_switch(app, 8, previous);
  settle();
  reply(1, {{"ok", false}, {"superseded", true}});
  EXPECT_EQ(app.selected_country->id, 8);
  EXPECT_EQ(h.state.toast_text(), "");
}

using ConnectionState = FlowTest;

// Each row gives the event name, then the expected connected, tunnel_wanted and
// traffic-timer-active values, the shown state, the tray's connected flag, and how many times
// h.api->resets was bumped. Matching is case-sensitive: "Connected" and "" fall to the
// disconnected handling.
TEST_F(ConnectionState, CoreStateEvents) {
  struct Row {
    const char *event;
    bool connected, wanted, traffic;
    const char *shown;
    bool tray_connected;
    int resets;
  };
  const Row rows[] = {
      {"connected", true, true, true, "connected", true, 1},
      {"connecting", false, false, true, "connecting", false, 0},
      {"disconnected", false, false, false, "disconnected", false, 1},
      {"Connected", false, false, false, "disconnected", false, 1},
      {"", false, false, false, "disconnected", false, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.event);
    Flow t;
    test::FakeTray &tray = t.h.add_tray();
    // A running 60 s timer is made first, so each row can show whether the event stops it. Only
    // "disconnected" and the unknown names do.
    t.app.traffic_timer = t.app.clock->make_timer([] {});
    t.app.traffic_timer->start(60s, true);
    set_connection_state(t.app, row.event);
    EXPECT_EQ(t.app.connected, row.connected);
    EXPECT_EQ(t.app.tunnel_wanted, row.wanted);
    EXPECT_EQ(t.app.traffic_timer->active(), row.traffic);
    EXPECT_EQ(t.h.state.connection_state(), row.shown);
    // Every event, known or not, gives exactly one tray update.
    ASSERT_EQ(tray.updates.size(), 1u);
    EXPECT_EQ(tray.updates[0].second, row.tray_connected);
    EXPECT_EQ(t.h.api->resets, row.resets);
  }
}

using Toggle = FlowTest;

// What the dashboard's control does, by subscription, state and `connected`.
TEST_F(Toggle, TableOfActions) {
  // In these rows, subscriptions 1 and -1 behave alike. Subscription 0 in the "disconnected" state
  // opens the account page whatever `connected` says. Subscription 0 in any other non-connected
  // state still connects. A connect is observed as one connect_heartbeat call, and a disconnect as
  // one core "disconnect".
  enum Action { Connect, Disconnect, AccountPage };
  struct Row {
    int subscription;
    const char *state;
    bool connected;
    Action action;
  };
  const Row rows[] = {
      {1, "disconnected", false, Connect},     {1, "connected", true, Disconnect},
      {1, "connecting", true, Disconnect},     {1, "disconnecting", false, Connect},
      {-1, "disconnected", false, Connect},    {-1, "connected", true, Disconnect},
      {0, "disconnected", false, AccountPage}, {0, "disconnected", true, AccountPage},
      {0, "connected", true, Disconnect},      {0, "connecting", false, Connect},
      {0, "disconnecting", false, Connect},    {0, "", false, Connect},
  };
  for (const Row &row : rows) {
    // Labels read, for example, "0 disconnected connected".
    SCOPED_TRACE(std::to_string(row.subscription) + " " + row.state + (row.connected ? " connected" : ""));
    Flow t;
    t.app.subscription_state = row.subscription;
    t.app.connection_state = row.state;
    t.app.connected = row.connected;
    toggle_connection(t.app);
    t.settle();
    // Each path, the account page included, must release toggle_guard.
    EXPECT_FALSE(t.app.toggle_guard);
    EXPECT_EQ(t.core_count("disconnect"), row.action == Disconnect ? 1 : 0);
    EXPECT_EQ(t.h.api->count("connect_heartbeat"), row.action == Connect ? 1 : 0);
    if (row.action == AccountPage) {
      EXPECT_EQ(t.app.connection_state, row.state);
    }
  }
}

TEST_F(Toggle, ReentryIsGuardedAndNoRegionGivesTheToast) {
  // While the guard is set, the toggle starts no attempt: connect_attempt stays 0 and the state is
  // untouched.
  app.toggle_guard = true;
  toggle_connection(app);
  EXPECT_EQ(app.connect_attempt, 0u);
  EXPECT_EQ(h.state.connection_state(), "disconnected");
  app.toggle_guard = false;

  // With no region chosen, the toggle only shows err_no_region as a long toast and starts no
  // attempt.
  app.selected_country.reset();
  toggle_connection(app);
  EXPECT_EQ(h.state.toast_text(), text_of(0, "err_no_region"));
  EXPECT_TRUE(h.state.toast_long());
  EXPECT_EQ(h.state.connection_state(), "disconnected");
  EXPECT_EQ(app.connect_attempt, 0u);
}

using Reconnect = FlowTest;

// Each schedule_reconnect restarts one timer. The calls land at 0, 250 and 500 ms. After 699 ms
// more nothing has run, and the single reconnect fires at 700 ms after the last call, at 1200 ms
// in all. It is sent to the core with reload=true.
TEST_F(Reconnect, SeveralEditsGiveOneReconnectAfterTheLast) {
  answer_link(std::string(kLink));
  app.tunnel_wanted = true;
  schedule_reconnect(app);
  h.clock->advance(250ms);
  schedule_reconnect(app);
  h.clock->advance(250ms);
  schedule_reconnect(app);
  h.clock->advance(699ms);
  settle();
  EXPECT_EQ(h.api->count("connect_heartbeat"), 0);
  h.clock->advance(1ms);
  settle();
  EXPECT_EQ(h.api->count("connect_heartbeat"), 1);
  ASSERT_EQ(core_count("connect"), 1);
  EXPECT_EQ(last_core("connect")->params["reload"], true);
  // A failed reconnect shows nothing.
  reply(0, {{"ok", false}, {"toast_key", "err_bad_config"}});
  EXPECT_EQ(h.state.toast_text(), "");
  EXPECT_EQ(h.state.connection_state(), "disconnected");
}

TEST_F(Reconnect, NoneWithoutAWantedTunnelARegionOrWhileShuttingDown) {
  // Row 0 wants no tunnel, row 1 wants one but has no region, and row 2 wants one while shutting
  // down. None may start an attempt.
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    Flow t;
    t.app.tunnel_wanted = row != 0;
    if (row == 1) t.app.selected_country.reset();
    t.app.shutting_down = row == 2;
    schedule_reconnect(t.app);
    t.h.clock->advance(1s);
    t.settle();
    EXPECT_EQ(t.h.api->count("connect_heartbeat"), 0);
    EXPECT_EQ(t.app.connect_attempt, 0u);
  }
}

using Disconnect = FlowTest;

TEST_F(Disconnect, TheOfflineHeartbeatFollowsTheCoresReply) {
  // The core's disconnect reply comes once with success and once with an error. Either way, the
  // offline heartbeat goes out only after that reply.
  for (const std::string error : {"", "ядро остановлено"}) {
    SCOPED_TRACE(error);
    Flow t;
    test::FakeTray &tray = t.h.add_tray();
    t.app.connected = true;
    t.app.tunnel_wanted = true;
    t.app.connection_state = "connected";
    disconnect_tunnel(t.app);
    EXPECT_EQ(t.h.state.connection_state(), "disconnecting");
    EXPECT_EQ(tray.updates.back().second, false);
    EXPECT_FALSE(t.app.connected);
    EXPECT_FALSE(t.app.tunnel_wanted);
    // The disconnect bumps connect_attempt from 0 to 1. Any reply from an earlier attempt is then
    // outdated.
    EXPECT_EQ(t.app.connect_attempt, 1u);
    ASSERT_EQ(t.h.core->methods(), std::vector<std::string>{"disconnect"});
    EXPECT_EQ(t.h.core->requests[0].params, nullptr);
    // Pumping 20 ms without a reply shows that the heartbeat does not run on a timer of its own.
    test::pump_for(20ms);
    EXPECT_EQ(t.h.api->count("disconnect_offline"), 0);
    t.reply(0, nullptr, error);
    t.settle();
    ASSERT_EQ(t.h.api->count("disconnect_offline"), 1);
    EXPECT_EQ(t.h.api->calls("disconnect_offline")[0].args, (json{{"code", kCode}, {"device_id", kDevice}}));
    // An error reply means the core holds no tunnel: no waiting for an event.
    EXPECT_EQ(t.h.state.connection_state(), error.empty() ? "disconnecting" : "disconnected");
  }
}

TEST_F(Disconnect, NoOfflineHeartbeatAfterANewConnectOrWithoutANumber) {
  // Here a new connect begins before the disconnect is answered. The error reply to request 0, the
  // disconnect, then belongs to an outdated attempt: it sends no offline heartbeat and leaves
  // "connecting" in place.
  disconnect_tunnel(app);
  answer_link(std::string(kLink));
  on_connect_clicked(app);
  settle();
  reply(0, nullptr, "ядро остановлено");
  settle();
  EXPECT_EQ(h.api->count("disconnect_offline"), 0);
  EXPECT_EQ(h.state.connection_state(), "connecting");  // the error reply no longer decides

  Flow t;
  // An empty account code also suppresses the offline heartbeat after a successful reply.
  t.app.account.code.clear();
  disconnect_tunnel(t.app);
  t.reply(0, nullptr);
  t.settle();
  EXPECT_EQ(t.h.api->count("disconnect_offline"), 0);
}

// A core that never answers the disconnect does not leave the dashboard in
// "disconnecting": 10 s later it shows "disconnected". Any state event or a
// new connect drops that deadline.
TEST_F(Disconnect, TheDeadlineOfADisconnectTheCoreNeverAnswers) {
  // The deadline is exactly 10 s: at 9999 ms the state still reads "disconnecting", and 1 ms later
  // it reads "disconnected".
  disconnect_tunnel(app);
  h.clock->advance(9999ms);
  EXPECT_EQ(h.state.connection_state(), "disconnecting");
  h.clock->advance(1ms);
  EXPECT_EQ(h.state.connection_state(), "disconnected");

  Flow event;
  disconnect_tunnel(event.app);
  // A state event cancels the deadline, so 11 s later the event's "connecting" still stands.
  set_connection_state(event.app, "connecting");
  event.h.clock->advance(11s);
  EXPECT_EQ(event.h.state.connection_state(), "connecting");

  Flow again;
  again.answer_link(std::string(kLink));
  disconnect_tunnel(again.app);
  // A connect started after the disconnect also cancels the deadline and leaves the tunnel wanted.
  on_connect_clicked(again.app);
  again.settle();
  again.h.clock->advance(11s);
  EXPECT_EQ(again.h.state.connection_state(), "connecting");
  EXPECT_TRUE(again.app.tunnel_wanted);
}

}  // namespace
}  // namespace ravu::desktop::test
