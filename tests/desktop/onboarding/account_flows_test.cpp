// Log-out and account deletion through the ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/flows.h"
#include "app/requests.h"
#include "onboarding_fixture.h"
#include "store/account.h"

namespace ravu::desktop::test {
namespace {

Country region(std::int64_t id) {
  Country c;
  c.id = id;
  c.city = "Амстердам";
  return c;
}

// A logged-in user with the tunnel up, a subscription and a region.
struct LoggedIn : FlowHarness {
  LoggedIn() {
    AppState &a = *app;
    a.account = {kCode, kDevice, "other", "en", region(7)};
    save_account(a.account);
    a.selected_country = region(7);
    a.countries = {CountryDto{}};
    a.connected = true;
    a.connection_state = "connected";
    a.tunnel_wanted = true;
    a.connect_attempt = 3;
    a.last_good_link = "vless://old-account@host:443";
    a.last_good_link_region = 7;
    a.pending_usage_bytes = 123456;
    a.subscription_state = 1;
    a.subscription_renewal_at = "2027-03-05T00:00:00Z";
    a.subscription_renews = true;
    for (auto *timer : {&a.traffic_timer, &a.link_retry_timer, &a.reconnect_timer}) {
      *timer = a.clock->make_timer([] {});
      (*timer)->start(60s, true);
    }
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
  EXPECT_EQ(a.connect_attempt, 4u);
  EXPECT_EQ(a.subscription_state, -1);
  EXPECT_EQ(a.last_good_link, "");
  EXPECT_EQ(a.last_good_link_region, -1);
  EXPECT_EQ(a.pending_usage_bytes, 0);
  EXPECT_EQ(a.subscription_renewal_at, "");
  EXPECT_FALSE(a.subscription_renews);
  for (auto *timer : {&a.traffic_timer, &a.link_retry_timer, &a.reconnect_timer}) EXPECT_FALSE((*timer)->active());

  const Account stored = load_account();
  EXPECT_EQ(stored.code, "");
  EXPECT_FALSE(stored.selected_country);
  EXPECT_EQ(stored.device_id, kDevice);
  EXPECT_EQ(stored.billing_country, "other");
  EXPECT_EQ(stored.language, "en");

  EXPECT_EQ(h.state.screen(), "welcome");
  EXPECT_EQ(h.state.page(), "settings");
  EXPECT_FALSE(h.state.logged_in());
  EXPECT_EQ(h.state.account_number_text(), "---- ---- ---- ----");
  EXPECT_EQ(h.state.registered_number(), "---- ---- ---- ----");
  EXPECT_EQ(h.state.connection_state(), "disconnected");
  ASSERT_FALSE(h.core->requests.empty());
  EXPECT_EQ(h.core->requests.back().method, "disconnect");
  EXPECT_TRUE(h.core->requests.back().params.is_null());
}

TEST(Logout, ForgetsTheAccountAndKeepsTheDevice) {
  LoggedIn h;
  logout(*h.app);
  expect_logged_out(h);
  h.settle();
  ASSERT_TRUE(h.api->wait_for_calls("logout_offline", 1));
  EXPECT_EQ(h.api->calls("logout_offline")[0].args, (nlohmann::json{{"code", kCode}, {"device_id", kDevice}}));
  EXPECT_EQ(h.api->calls().size(), 1u);
}

TEST(Logout, WithoutANumberSendsNoHeartbeatAndRunsTwiceCleanly) {
  LoggedIn h;
  h.app->account.code.clear();
  logout(*h.app);
  expect_logged_out(h);
  // A dialog can outlive the state it was opened for.
  h.app->connect_attempt = 3;
  logout(*h.app);
  expect_logged_out(h);
  pump_for(30ms);
  EXPECT_TRUE(h.api->calls().empty());
  EXPECT_EQ(h.core->methods(), (std::vector<std::string>{"disconnect", "disconnect"}));
}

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
    EXPECT_FALSE(h.app->tunnel_wanted);
    EXPECT_EQ(h.app->connect_attempt, 4u);
    EXPECT_FALSE(h.app->traffic_timer->active());
    EXPECT_EQ(h.core->methods(), std::vector<std::string>{"disconnect"});
  }
}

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
  h.api->release("delete_account");
  h.api->release("delete_offline");
  h.settle();
  expect_logged_out(h);
  EXPECT_EQ(h.toast(), "Аккаунт удалён");
  EXPECT_FALSE(h.state.toast_long());
  EXPECT_EQ(h.api->count("logout_offline"), 0);
}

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
