// Log-out and account deletion through the ports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/connect_attempt.h"
#include "app/flows.h"
#include "app/requests.h"
#include "onboarding_fixture.h"
#include "store/account.h"

namespace ravu::desktop::test {
namespace {

// Checks log-out and account deletion by calling the flow functions on an AppState whose API, core
// and UI ports are recording fakes from FlowHarness. LoggedIn builds a signed-in user with a
// region, a subscription and running timers, and expect_logged_out checks that all of it is gone
// from memory, from account.json and from the UI mirror. The device id, billing country and
// language stay. The deletion cases hold and release fake API calls to decide when replies land.
// The guard case starts each backend request, logs out and logs the next account in while the
// reply is held, then compares written_state snapshots to show the late reply changed nothing.
Country region(std::int64_t id) {
  Country c;
  c.id = id;
  c.city = "Амстердам";
  return c;
}

// A logged-in user with the tunnel up, a subscription and a region.
struct LoggedIn : FlowHarness {
  // Every field that log-out must reset gets a value other than the one expect_logged_out looks
  // for, so each of its checks shows a real reset.
  LoggedIn() {
    AppState &a = *app;
    // Fields in order: code, device id, billing country, language and stored region;
    // expect_logged_out later requires the middle three to survive in account.json.
    a.account = {kCode, kDevice, "other", "en", region(7)};
    // Written to disk so that log-out has to rewrite the stored file, not just clear memory.
    save_account(a.account);
    a.selected_country = region(7);
    a.countries = {CountryDto{}};
    a.connected = true;
    a.connection_state = "connected";
    a.tunnel_wanted = true;
    // Starting at 3 lets expect_logged_out's value of 4 show exactly one increment per log-out.
    a.connect_attempt = 3;
    a.last_good_link = "vless://old-account@host:443";
    a.last_good_link_region = 7;
    a.pending_usage_bytes = 123456;
    a.subscription_state = 1;
    a.subscription_renewal_at = "2027-03-05T00:00:00Z";
    a.subscription_renews = true;
    // Each timer gets an empty callback and a 60 s period, long enough not to fire during a case,
    // so a stopped timer can only mean the flow stopped it.
    for (auto *timer : {&a.traffic_timer, &a.link_retry_timer, &a.reconnect_timer}) {
      *timer = a.clock->make_timer([] {});
      (*timer)->start(60s, true);
    }
    // The UI mirror is filled as a signed-in session would leave it, so each value
    // expect_logged_out reads must have been rewritten.
    state.write_logged_in(true);
    state.write_screen("workspace");
    state.write_page("settings");
    state.write_account_number_text("1234 5678 9012 3456");
    state.write_registered_number("1234 5678 9012 3456");
    state.write_connection_state("connected");
  }
};

// Nothing of the account stays behind, in the state, the UI or account.json.
void expect_logged_out(LoggedIn &h) {
  const AppState &a = *h.app;
  EXPECT_EQ(a.account.code, "");
  EXPECT_FALSE(a.account.selected_country);
  EXPECT_FALSE(a.selected_country);
  EXPECT_TRUE(a.countries.empty());
  EXPECT_FALSE(a.connected);
  EXPECT_EQ(a.connection_state, "disconnected");
  EXPECT_FALSE(a.tunnel_wanted);
  // 3 from LoggedIn plus the single bump that log-out makes.
  EXPECT_EQ(a.connect_attempt, 4u);
  EXPECT_EQ(a.subscription_state, -1);
  EXPECT_EQ(a.last_good_link, "");
  EXPECT_EQ(a.last_good_link_region, -1);
  EXPECT_EQ(a.pending_usage_bytes, 0);
  EXPECT_EQ(a.subscription_renewal_at, "");
  EXPECT_FALSE(a.subscription_renews);
  for (auto *timer : {&a.traffic_timer, &a.link_retry_timer, &a.reconnect_timer}) EXPECT_FALSE((*timer)->active());

  // Re-read from disk: code and region must be erased, while device id, billing country and
  // language are kept.
  const Account stored = load_account();
  EXPECT_EQ(stored.code, "");
  EXPECT_FALSE(stored.selected_country);
  EXPECT_EQ(stored.device_id, kDevice);
  EXPECT_EQ(stored.billing_country, "other");
  EXPECT_EQ(stored.language, "en");

  // The screen goes back to welcome, but the selected page is left as it was.
  EXPECT_EQ(h.state.screen(), "welcome");
  EXPECT_EQ(h.state.page(), "settings");
  EXPECT_FALSE(h.state.logged_in());
  EXPECT_EQ(h.state.account_number_text(), "---- ---- ---- ----");
  EXPECT_EQ(h.state.registered_number(), "---- ---- ---- ----");
  EXPECT_EQ(h.state.connection_state(), "disconnected");
  // The last core request must be a disconnect with null params, whatever was sent before it.
  ASSERT_FALSE(h.core->requests.empty());
  EXPECT_EQ(h.core->requests.back().method, "disconnect");
  EXPECT_TRUE(h.core->requests.back().params.is_null());
}

// One logout_offline call carrying code and device id, and no other API call at all.
TEST(Logout, ForgetsTheAccountAndKeepsTheDevice) {
  LoggedIn h;
  logout(*h.app);
  expect_logged_out(h);
  h.settle();
  // The call arrives only after settle, so the check waits for it instead of reading the list at
  // once.
  ASSERT_TRUE(h.api->wait_for_calls("logout_offline", 1));
  EXPECT_EQ(h.api->calls("logout_offline")[0].args, (nlohmann::json{{"code", kCode}, {"device_id", kDevice}}));
  EXPECT_EQ(h.api->calls().size(), 1u);
}

// With no number, no API call is made. A second log-out still sends its own disconnect, so the
// core sees two.
TEST(Logout, WithoutANumberSendsNoHeartbeatAndRunsTwiceCleanly) {
  LoggedIn h;
  h.app->account.code.clear();
  logout(*h.app);
  expect_logged_out(h);
  // A dialog can outlive the state it was opened for.
  h.app->connect_attempt = 3;
  logout(*h.app);
  expect_logged_out(h);
  // Gives any asynchronous call 30 ms to show up before asserting that none was made.
  pump_for(30ms);
  EXPECT_TRUE(h.api->calls().empty());
  EXPECT_EQ(h.core->methods(), (std::vector<std::string>{"disconnect", "disconnect"}));
}

// With no number nothing is sent, a long error toast appears, and tunnel_wanted keeps the true set
// by LoggedIn.
TEST(DeleteAccount, WithoutANumberSendsNothing) {
  LoggedIn h;
  h.app->account.code.clear();
  delete_account(*h.app);
  pump_for(30ms);
  EXPECT_EQ(h.toast(), "Не удалось войти. Проверьте номер");
  EXPECT_TRUE(h.state.toast_long());
  EXPECT_TRUE(h.api->calls().empty());
  EXPECT_TRUE(h.core->requests.empty());
  EXPECT_TRUE(h.app->tunnel_wanted);
}

TEST(DeleteAccount, FailureKeepsTheUserLoggedInWithTheTunnelDown) {
  // Two failures, an HTTP error and a network error, each paired with the toast it must produce.
  for (auto [error, text] : {std::pair{ApiError{ApiErrorKind::Http, ""}, "Не удалось удалить аккаунт. Попробуйте позже"},
                             std::pair{ApiError{ApiErrorKind::Network, "x"},
                                       "Нет соединения с сервером. Проверьте интернет"}}) {
    LoggedIn h;
    h.api->answer("delete_account", ApiResult<Done>(error));
    delete_account(*h.app);
    h.settle();
    EXPECT_EQ(h.toast(), QString::fromUtf8(text));
    EXPECT_EQ(h.app->account.code, kCode);
    EXPECT_EQ(load_account().code, kCode);
    EXPECT_TRUE(h.state.logged_in());
    EXPECT_EQ(h.state.screen(), "workspace");
    // A failed deletion still leaves the tunnel down: not wanted, attempt bumped, traffic timer
    // stopped, one disconnect sent.
    EXPECT_FALSE(h.app->tunnel_wanted);
    EXPECT_EQ(h.app->connect_attempt, 4u);
    EXPECT_FALSE(h.app->traffic_timer->active());
    EXPECT_EQ(h.core->methods(), std::vector<std::string>{"disconnect"});
  }
}

// Both calls are held, and both are seen before either is released, which shows the two requests
// run together. The user stays logged in until the replies come back.
TEST(DeleteAccount, BothRequestsRunAtOnceAndSuccessLogsOut) {
  LoggedIn h;
  h.api->answer("delete_account", ApiResult<Done>(Done{}));
  h.api->hold("delete_offline");
  h.api->hold("delete_account");
  delete_account(*h.app);
  ASSERT_TRUE(h.api->wait_for_calls("delete_offline", 1));
  ASSERT_TRUE(h.api->wait_for_calls("delete_account", 1));
  EXPECT_EQ(h.api->calls("delete_offline")[0].args, (nlohmann::json{{"code", kCode}, {"device_id", kDevice}}));
  EXPECT_EQ(h.api->calls("delete_account")[0].args, (nlohmann::json{{"code", kCode}}));
  EXPECT_TRUE(h.state.logged_in());
  // delete_account is released first; after both complete the user is logged out with a short
  // toast, and no logout_offline is sent.
  h.api->release("delete_account");
  h.api->release("delete_offline");
  h.settle();
  expect_logged_out(h);
  EXPECT_EQ(h.toast(), "Аккаунт удалён");
  EXPECT_FALSE(h.state.toast_long());
  EXPECT_EQ(h.api->count("logout_offline"), 0);
}

// Everything a backend completion could write, in one comparable text.
std::string written_state(LoggedIn &h) {
  // Stores both regions as ids, with -1 for none, so the whole snapshot turns into one JSON text
  // that compares with a single equality.
  const AppState &a = *h.app;
  const Account stored = load_account();
  nlohmann::json s = {
      {"code", a.account.code},
      {"stored_code", stored.code},
      {"stored_region", stored.selected_country ? stored.selected_country->id : -1},
      {"region", a.selected_country ? a.selected_country->id : -1},
      {"countries", a.countries.size()},
      {"subscription", a.subscription_state},
      {"renewal", a.subscription_renewal_at},
      {"state", a.connection_state},
      {"shown_state", h.state.connection_state().toStdString()},
      {"connected", a.connected},
      {"wanted", a.tunnel_wanted},
      {"attempt", a.connect_attempt},
      {"core", h.core->methods()},
      {"toast", h.toast().toStdString()},
      {"screen", h.state.screen().toStdString()},
      {"logged_in", h.state.logged_in()},
      {"settings_received", a.settings_received},
      {"free_registration", a.public_settings.free_registration_enabled},
      {"signup_pending", a.signup_pending},
      {"busy", a.busy},
      {"link", a.last_good_link},
  };
  return s.dump();
}

// A reply that comes back after a log-out, when the next account (another
// number, or the same one logged in again) is in, writes nothing.
TEST(AccountGuard, RepliesAskedForBeforeALogOutWriteNothing) {
  // name labels the trace, held is the fake API method whose reply is held back, and ask starts
  // the request on a fresh LoggedIn.
  struct Row {
    const char *name;
    const char *held;
    std::function<void(LoggedIn &)> ask;
  };
  const std::vector<Row> rows = {
      {"deletion", "delete_account",
       [](LoggedIn &h) {
         h.api->answer("delete_account", ApiResult<Done>(Done{}));
         delete_account(*h.app);
       }},
      {"connect heartbeat", "connect_heartbeat",
       [](LoggedIn &h) {
         // The tunnel is marked down before the click, and the link is answered, so the flow
         // reaches the held heartbeat. That heartbeat answers with a device-limit error, which
         // would change state if it were applied.
         h.app->connected = false;
         h.app->connection_state = "disconnected";
         h.api->answer("fetch_server_link", ApiResult<std::string>(std::string("vless://a@host:443")));
         h.api->answer("connect_heartbeat", ApiResult<Done>(ApiError{ApiErrorKind::DeviceLimit, "limit"}));
         on_connect_clicked(*h.app);
       }},
      {"periodic heartbeat", "periodic_heartbeat",
       [](LoggedIn &h) {
         h.api->answer("periodic_heartbeat", ApiResult<Done>(ApiError{ApiErrorKind::DeviceLimit, "limit"}));
         on_traffic_timer(*h.app);
       }},
      {"subscription", "load_subscription",
       [](LoggedIn &h) {
         h.api->answer("load_subscription", ApiResult<SubscriptionDto>(SubscriptionDto{}));
         load_subscription(*h.app);
       }},
      {"region list", "load_countries",
       [](LoggedIn &h) {
         h.api->answer("load_countries", ApiResult<std::vector<CountryDto>>(std::vector<CountryDto>(3)));
         load_countries(*h.app);
       }},
      {"region list after a stale link", "refresh_countries",
       [](LoggedIn &h) {
         h.app->connected = false;
         h.app->connection_state = "disconnected";
         // The link fetch fails with an HTTP error, so in this row the request held back is
         // refresh_countries, whose reply carries three regions.
         h.api->answer("fetch_server_link", ApiResult<std::string>(ApiError{ApiErrorKind::Http, "Not Found"}));
         h.api->answer("connect_heartbeat", ApiResult<Done>(Done{}));
         h.api->answer("refresh_countries", std::optional<std::vector<CountryDto>>(std::vector<CountryDto>(3)));
         on_connect_clicked(*h.app);
       }},
      {"public settings", "load_public_settings",
       [](LoggedIn &h) {
         h.api->answer("load_public_settings", ApiResult<PublicSettings>(PublicSettings{true, false, false}));
         new_user(*h.app);
       }},
      {"billing country", "send_billing_country",
       [](LoggedIn &h) {
         h.window->invite_code = "INVITE";
         h.api->answer("register_with_invite", ApiResult<AuthResponse>(AuthResponse{kCode}));
         h.api->answer("send_billing_country", ApiResult<Done>(Done{}));
         register_with_invite(*h.app);
       }},
  };
  for (const Row &row : rows) {
    // Each row runs once with another number and once with the same number logged in again, so the
    // guard must reject the reply even when the code matches.
    for (const std::string next : {std::string("9999000099990000"), kCode}) {
      SCOPED_TRACE(std::string(row.name) + (next == kCode ? ", same number again" : ", another number"));
      LoggedIn h;
      h.api->hold(row.held);
      row.ask(h);
      // Waits until the held call has been made, so the request is in flight when log-out happens.
      ASSERT_TRUE(pump_until([&] { return h.api->count(row.held) == 1; }));
      logout(*h.app);
      // The next account logs in and brings its tunnel up.
      AppState &a = *h.app;
      a.account.code = next;
      a.account.selected_country = region(7);
      save_account(a.account);
      a.selected_country = region(7);
      a.countries = {CountryDto{}};
      a.subscription_state = 1;
      a.connected = true;
      a.tunnel_wanted = true;
      a.connection_state = "connected";
      h.state.write_connection_state("connected");
      h.state.write_logged_in(true);
      h.state.write_screen("workspace");
      hide_toast(a);
      // One completion has to be queued before the snapshot is taken; the snapshot is the
      // reference the released reply must not change.
      ASSERT_TRUE(pump_until([&] { return a.pending_completions.size() == 1; }));
      const std::string before = written_state(h);
      // Releases the reply, lets it complete, and waits 20 ms more for any late write before
      // comparing.
      h.api->release(row.held);
      h.settle();
      pump_for(20ms);
      EXPECT_EQ(written_state(h), before);
    }
  }
}

// Sixteen digits become four groups of four separated by spaces; an empty number shows the four
// dash groups.
TEST(PushAccountUi, GroupsTheNumberOrShowsDashes) {
  LoggedIn h;
  h.app->account.code = "9999888877776666";
  push_account_ui(*h.app);
  EXPECT_EQ(h.state.account_number_text(), "9999 8888 7777 6666");
  h.app->account.code.clear();
  push_account_ui(*h.app);
  EXPECT_EQ(h.state.account_number_text(), "---- ---- ---- ----");
}

}  // namespace
}  // namespace ravu::desktop::test
