// One connect attempt: the join of heartbeat and link, the link retries and
// their deadline, the fallback link, the stale region list, the connect
// params, and attempts that a disconnect or a newer attempt outdated.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "flow_fixture.h"

namespace ravu::desktop::test {
namespace {

using ConnectAttempt = FlowTest;

TEST_F(ConnectAttempt, HeartbeatAndLinkGoOutTogetherThenTheCoreIsAskedToConnect) {
  answer_link(std::string(kLink));
  on_connect_clicked(app);
  EXPECT_EQ(h.state.connection_state(), "connecting");
  EXPECT_TRUE(app.connected);
  EXPECT_TRUE(app.tunnel_wanted);
  EXPECT_EQ(app.connect_attempt, 1u);
  settle();
  EXPECT_EQ(h.api->calls("connect_heartbeat")[0].args, (json{{"code", kCode}, {"device_id", kDevice}}));
  EXPECT_EQ(h.api->calls("fetch_server_link")[0].args,
            (json{{"code", kCode}, {"device_id", kDevice}, {"region_id", 7}}));
  ASSERT_EQ(h.core->methods(), std::vector<std::string>{"connect"});
  EXPECT_EQ(h.core->requests[0].params["link"], kLink);
  EXPECT_EQ(app.last_good_link, kLink);
  EXPECT_EQ(app.last_good_link_region, 7);
}

// The device limit at the heartbeat ends the attempt whichever half comes
// last; `tunnel_wanted` stays only while the core says it is connected.
TEST_F(ConnectAttempt, DeviceLimitFromTheHeartbeatBeforeOrAfterTheLink) {
  struct Row {
    const char *held;  // the half that arrives second
    bool core_connected;
  };
  for (Row row : {Row{"connect_heartbeat", false}, Row{"fetch_server_link", false}, Row{"connect_heartbeat", true}}) {
    SCOPED_TRACE(std::string(row.held) + (row.core_connected ? " connected" : ""));
    Flow t;
    t.h.core->is_connected = row.core_connected;
    t.answer_link(std::string(kLink));
    t.h.api->answer<ApiResult<Done>>("connect_heartbeat", err(ApiErrorKind::DeviceLimit, "limit"));
    t.h.api->hold(row.held);
    on_connect_clicked(t.app);
    t.settle(1);
    EXPECT_TRUE(t.app.tunnel_wanted);
    t.h.api->release(row.held);
    t.settle();
    EXPECT_EQ(t.core_count("connect"), 0);
    EXPECT_EQ(t.h.state.toast_text(), text_of(0, "err_device_limit"));
    EXPECT_TRUE(t.h.state.toast_long());
    EXPECT_EQ(t.h.state.connection_state(), "disconnected");
    EXPECT_EQ(t.app.tunnel_wanted, row.core_connected);
  }
}

TEST_F(ConnectAttempt, NetworkFailuresAreRetriedAfter400And800And1000MsWithAFreshAgent) {
  answer_link(err(ApiErrorKind::Network));
  answer_link(err(ApiErrorKind::Network));
  answer_link(err(ApiErrorKind::Network));
  answer_link(std::string(kLink));
  on_connect_clicked(app);
  settle();
  EXPECT_EQ(h.api->count("fetch_server_link"), 1);
  EXPECT_EQ(h.api->resets, 1);
  for (auto [wait, calls] : {std::pair{400ms, 2}, std::pair{800ms, 3}, std::pair{1000ms, 4}}) {
    h.clock->advance(wait - 1ms);
    settle();
    EXPECT_EQ(h.api->count("fetch_server_link"), calls - 1) << wait.count();
    h.clock->advance(1ms);
    settle();
    EXPECT_EQ(h.api->count("fetch_server_link"), calls) << wait.count();
  }
  EXPECT_EQ(h.api->resets, 3);
  ASSERT_EQ(core_count("connect"), 1);
  EXPECT_EQ(last_core("connect")->params["link"], kLink);
  EXPECT_FALSE(app.link_retry_timer->active());
}

// The 10 s run from the start of the attempt, not from each request: the
// twelfth failure, at 10.2 s, ends it.
TEST_F(ConnectAttempt, TheDeadlineIsTenSecondsAfterTheAttemptBegan) {
  on_connect_clicked(app);  // no scripted link: every request fails with Network
  settle();
  run_for(10100ms);
  EXPECT_EQ(h.api->count("fetch_server_link"), 11);
  EXPECT_EQ(h.state.toast_text(), "");
  run_for(200ms);
  EXPECT_EQ(h.api->count("fetch_server_link"), 12);
  EXPECT_EQ(h.state.toast_text(), text_of(0, "err_network"));
  EXPECT_EQ(h.state.connection_state(), "disconnected");
  EXPECT_FALSE(app.tunnel_wanted);
  EXPECT_FALSE(app.connected);
  run_for(3000ms);
  EXPECT_EQ(h.api->count("fetch_server_link"), 12);
}

TEST_F(ConnectAttempt, TheSameRegionsLastGoodLinkStandsInWithoutAToast) {
  app.last_good_link = "vless://old@server.test:443";
  app.last_good_link_region = 7;
  on_connect_clicked(app);
  run_for(10300ms);
  ASSERT_EQ(core_count("connect"), 1);
  EXPECT_EQ(last_core("connect")->params["link"], "vless://old@server.test:443");
  EXPECT_EQ(h.state.toast_text(), "");
  EXPECT_EQ(h.state.connection_state(), "connecting");

  // Another region's link does not.
  Flow other;
  other.app.last_good_link = "vless://old@server.test:443";
  other.app.last_good_link_region = 8;
  other.answer_link(err(ApiErrorKind::NoNetwork));
  on_connect_clicked(other.app);
  other.settle();
  EXPECT_EQ(other.core_count("connect"), 0);
  EXPECT_EQ(other.h.state.toast_text(), text_of(0, "err_no_network"));
}

// Only Network failures are retried; every other error ends the attempt at
// once with the text of the table.
TEST_F(ConnectAttempt, LinkErrorsThatAreNotRetried) {
  struct Row {
    ApiError error;
    QString toast;
  };
  const Row rows[] = {
      {err(ApiErrorKind::NoNetwork), text_of(0, "err_no_network")},
      {err(ApiErrorKind::Http, "Сервер перегружен"), QStringLiteral("Сервер перегружен")},
      {err(ApiErrorKind::Http), text_of(0, "err_link")},
      {err(ApiErrorKind::SubscriptionRequired), text_of(0, "err_subscription_required")},
      {err(ApiErrorKind::DeviceLimit), text_of(0, "err_device_limit")},
      {err(ApiErrorKind::InviteInvalid), text_of(0, "err_invite_invalid")},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.toast.toStdString());
    Flow t;
    t.answer_link(row.error);
    on_connect_clicked(t.app);
    t.settle();
    EXPECT_EQ(t.h.api->count("fetch_server_link"), 1);
    EXPECT_EQ(t.h.api->resets, 0);
    EXPECT_EQ(t.h.state.toast_text(), row.toast);
    EXPECT_TRUE(t.h.state.toast_long());
    EXPECT_EQ(t.core_count("connect"), 0);
    EXPECT_EQ(t.h.state.connection_state(), "disconnected");
    EXPECT_EQ(t.h.clock->active_timers(), 1);  // the toast's only
  }
}

// The server says the region is gone: the region list is fetched again
// before the message shows, unchanged.
TEST_F(ConnectAttempt, ARegionWithoutALinkRefreshesTheRegionList) {
  for (const char *message : {"Country NOT FOUND", "no vless candidates", "Регион Не найден"}) {
    SCOPED_TRACE(message);
    Flow t;
    t.answer_link(err(ApiErrorKind::Http, message));
    CountryDto kept;
    kept.id = 7;
    kept.name = "Германия";
    CountryDto fresh;
    fresh.id = 9;
    fresh.name = "Польша";
    t.h.api->answer<std::optional<std::vector<CountryDto>>>("refresh_countries",
                                                            std::vector<CountryDto>{kept, fresh});
    t.h.api->hold("refresh_countries");
    on_connect_clicked(t.app);
    t.settle(1);
    EXPECT_EQ(t.h.state.toast_text(), "");  // not before the list is back
    t.h.api->release("refresh_countries");
    t.settle();
    ASSERT_EQ(t.h.api->calls("refresh_countries").size(), 1u);
    EXPECT_EQ(t.h.api->calls("refresh_countries")[0].args, (json{{"code", kCode}}));
    EXPECT_EQ(t.h.state.toast_text(), QString::fromUtf8(message));
    EXPECT_TRUE(t.h.state.toast_long());
    EXPECT_EQ(t.core_count("connect"), 0);
    ASSERT_EQ(t.app.countries.size(), 2u);  // the fresh list is in place
    EXPECT_EQ(t.app.countries[1].id, 9);
  }
  // Other texts do not.
  answer_link(err(ApiErrorKind::Http, "Server busy"));
  on_connect_clicked(app);
  settle();
  EXPECT_EQ(h.api->count("refresh_countries"), 0);
  EXPECT_EQ(h.state.toast_text(), "Server busy");
}

TEST_F(ConnectAttempt, ConnectParamsCarryTheRoutingChoiceAndTheReloadFlag) {
  app.routing.mode = "selected";
  app.routing.apps = {{"Firefox", "/usr/bin/firefox"}};
  app.routing.sites = {"example.com"};
  app.routing.all_ru_selected = true;
  app.routing.all_ru_everywhere = false;
  answer_link(std::string(kLink));
  on_connect_clicked(app);
  settle();
  ASSERT_EQ(core_count("connect"), 1);
  EXPECT_EQ(last_core("connect")->params, (json{{"apps", {{{"exe_path", "/usr/bin/firefox"}, {"name", "Firefox"}}}},
                                                {"link", kLink},
                                                {"mode", "selected"},
                                                {"reload", false},
                                                {"sites", {"example.com", "preset:all_ru"}}}));

  // A reconnect and a region switch reload the running tunnel.
  app.routing.mode = "everywhere";
  schedule_reconnect(app);
  h.clock->advance(700ms);
  settle();
  ASSERT_EQ(core_count("connect"), 2);
  EXPECT_EQ(last_core("connect")->params["reload"], true);
  EXPECT_EQ(last_core("connect")->params["sites"], json{"example.com"});
  start_region_switch(app, 8, app.selected_country);
  settle();
  ASSERT_EQ(core_count("connect"), 3);
  EXPECT_EQ(last_core("connect")->params["reload"], true);
  EXPECT_EQ(h.api->calls("fetch_server_link").back().args["region_id"], 8);
}

TEST_F(ConnectAttempt, NoAccountOrShutdownEndsTheAttemptBeforeAnyRequest) {
  std::vector<ConnectOutcome> got;
  auto record = [&](AppState &, const ConnectOutcome &o) { got.push_back(o); };
  app.account.code.clear();
  start_connect(app, 7, false, record);
  app.account.code = kCode;
  app.shutting_down = true;
  start_connect(app, 7, false, record);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].error_key, "err_no_region");
  EXPECT_FALSE(got[0].superseded);
  EXPECT_TRUE(got[1].superseded);
  EXPECT_EQ(app.connect_attempt, 0u);
  EXPECT_FALSE(app.tunnel_wanted);
  EXPECT_TRUE(app.pending_completions.empty());
}

// Connect, Disconnect, Connect while attempt 1 waits for a retry: attempt 2's
// retry replaces attempt 1's, attempt 1 never finishes and nothing it does
// touches the new tunnel.
TEST_F(ConnectAttempt, ANewerRetryDropsTheOlderAttempt) {
  answer_link(err(ApiErrorKind::Network));  // attempt 1
  answer_link(err(ApiErrorKind::Network));  // the next attempt's first request
  answer_link(std::string(kLink));
  on_connect_clicked(app);
  settle();
  h.clock->advance(200ms);
  disconnect_tunnel(app);
  reply(core_index("disconnect"), nullptr);
  set_connection_state(app, "disconnected");
  settle();
  on_connect_clicked(app);
  settle();
  EXPECT_EQ(app.connect_attempt, 3u);
  run_for(2000ms);
  EXPECT_EQ(h.api->count("fetch_server_link"), 3);
  ASSERT_EQ(core_count("connect"), 1);
  EXPECT_EQ(h.state.connection_state(), "connecting");
  EXPECT_TRUE(app.tunnel_wanted);
  EXPECT_EQ(h.state.toast_text(), "");
  run_for(12000ms);
  EXPECT_EQ(h.api->count("fetch_server_link"), 3);
  EXPECT_EQ(h.state.toast_text(), "");
}

// Connect, Disconnect, Connect while the network is down: whichever of the
// two attempts fails last, the current one keeps its retry and connects.
TEST_F(ConnectAttempt, AnOutdatedAttemptsFailureLeavesTheCurrentRetryAlone) {
  for (bool old_failure_last : {false, true}) {
    SCOPED_TRACE(old_failure_last ? "old attempt fails last" : "old attempt fails first");
    Flow t;
    // Answers go out in the order the requests return.
    t.answer_link(err(ApiErrorKind::Network));
    t.answer_link(err(ApiErrorKind::Network));
    t.answer_link(std::string(kLink));
    if (old_failure_last) t.h.api->hold_call("fetch_server_link", 0);
    on_connect_clicked(t.app);
    t.settle(old_failure_last ? 1 : 0);
    t.h.clock->advance(200ms);
    disconnect_tunnel(t.app);
    t.reply(t.core_index("disconnect"), nullptr);
    set_connection_state(t.app, "disconnected");
    t.settle(old_failure_last ? 1 : 0);
    on_connect_clicked(t.app);
    t.settle(old_failure_last ? 1 : 0);
    ASSERT_TRUE(t.app.link_retry_timer && t.app.link_retry_timer->active());
    if (old_failure_last) {
      t.h.api->release_call("fetch_server_link", 0);
      t.settle();
    }
    t.run_for(2000ms);
    ASSERT_EQ(t.core_count("connect"), 1);
    t.reply(t.core_index("connect"), {{"ok", true}});
    EXPECT_EQ(t.h.state.connection_state(), "connected");
    EXPECT_EQ(t.h.state.toast_text(), "");
    t.run_for(12000ms);
    EXPECT_EQ(t.core_count("connect"), 1);
    EXPECT_EQ(t.h.state.connection_state(), "connected");
  }
}

// A disconnect at 2 s while the link keeps failing: the outdated attempt
// shows nothing at its deadline, and the state follows the disconnect.
TEST_F(ConnectAttempt, AnAttemptOutdatedByADisconnectShowsNothing) {
  on_connect_clicked(app);
  settle();
  run_for(2000ms);
  disconnect_tunnel(app);
  EXPECT_EQ(h.state.connection_state(), "disconnecting");
  reply(core_index("disconnect"), nullptr);
  settle();
  EXPECT_EQ(h.api->count("disconnect_offline"), 1);
  set_connection_state(app, "disconnected");
  run_for(9000ms);
  EXPECT_EQ(h.state.toast_text(), "");
  EXPECT_EQ(h.state.connection_state(), "disconnected");
  EXPECT_EQ(core_count("connect"), 0);
  EXPECT_FALSE(app.tunnel_wanted);

  // Even with a last good link of the region, nothing more is sent.
  Flow t;
  t.app.last_good_link = kLink;
  t.app.last_good_link_region = 7;
  on_connect_clicked(t.app);
  t.settle();
  t.run_for(2000ms);
  disconnect_tunnel(t.app);
  t.run_for(9000ms);
  EXPECT_EQ(t.core_count("connect"), 0);
  EXPECT_EQ(t.h.state.toast_text(), "");
}

// Disconnect before the link arrives: no connect, the link is not kept, and
// the offline heartbeat waits for the core's reply.
TEST_F(ConnectAttempt, ALinkForAnOutdatedAttemptIsNotKept) {
  answer_link(std::string(kLink));
  h.api->hold("fetch_server_link");
  on_connect_clicked(app);
  settle(1);
  disconnect_tunnel(app);
  h.api->release("fetch_server_link");
  settle();
  EXPECT_EQ(core_count("connect"), 0);
  EXPECT_EQ(app.last_good_link, "");
  EXPECT_EQ(app.last_good_link_region, -1);
  EXPECT_EQ(h.state.toast_text(), "");
  EXPECT_EQ(h.state.connection_state(), "disconnecting");
  EXPECT_EQ(h.api->count("disconnect_offline"), 0);
  reply(core_index("disconnect"), nullptr);
  settle();
  EXPECT_EQ(h.api->count("disconnect_offline"), 1);
}

// A log-out while the link is under way: the previous account's link is
// dropped and never comes back for the next one.
TEST_F(ConnectAttempt, ALinkOfThePreviousAccountIsDropped) {
  answer_link(std::string(kLink));
  h.api->hold("fetch_server_link");
  on_connect_clicked(app);
  settle(1);
  app.account.code = "9999000099990000";
  h.api->release("fetch_server_link");
  settle();
  EXPECT_EQ(app.last_good_link, "");
  EXPECT_EQ(core_count("connect"), 0);
}

}  // namespace
}  // namespace ravu::desktop::test
