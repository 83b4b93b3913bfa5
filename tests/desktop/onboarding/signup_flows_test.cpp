// Sign-up, login and payment country through the ports: real UiState, fake
// backend, core, window and clock.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string>
#include <vector>

#include "api/records.h"
#include "app/app_state.h"
#include "app/flows.h"
#include "app/navigation.h"
#include "app/requests.h"
#include "onboarding_fixture.h"
#include "store/account.h"

namespace ravu::desktop::test {
namespace {

// The harness with a device id, as start-up leaves it.
struct Onboarding : FlowHarness {
  // Stores the device id in the saved account as well as in memory, so request arguments can be
  // checked against kDevice and load_account() reads back the same account the flows later update.
  Onboarding() {
    app->account.device_id = kDevice;
    save_account(app->account);
  }
};

// Parses a settings JSON row; on a parse failure the EXPECT records the offending text and a
// default PublicSettings is returned, so the test keeps running and fails visibly instead of
// crashing.
PublicSettings settings(const char *json) {
  std::optional<PublicSettings> parsed = read_public_settings(json);
  EXPECT_TRUE(parsed) << json;
  return parsed.value_or(PublicSettings{});
}

// Builds a successful auth reply carrying only the account code; tests pass an empty code to make
// the typed digits count, and a blank one to make a registration fail.
ApiResult<AuthResponse> number(const std::string &code) { return AuthResponse{code}; }

// One row of the settings table: the public settings reply, the payment country picked if the
// billing screen appears, whether that screen must appear, and the expected end.
struct DecisionCase {
  const char *settings;
  const char *choice;  // what the payment-country screen gets
  bool billing_screen;
  const char *outcome;  // "signup", or the country of a free registration
};

// Names each parameterised case by its settings and choice, so a failing row can be identified in
// the test output.
void PrintTo(const DecisionCase &c, std::ostream *out) { *out << c.settings << " + " << c.choice; }

class SettingsDecision : public ::testing::TestWithParam<DecisionCase> {};

// Runs new_user with the given settings and, when the billing screen shows, confirms the row's
// choice; then checks whether a free registration happened, with the chosen country, or the invite
// form was reached. The account's billing country is the choice, or "ru" when the screen was
// skipped.
TEST_P(SettingsDecision, LeadsToTheBillingScreenTheInviteFormOrAFreeRegistration) {
  const DecisionCase &c = GetParam();
  Onboarding h;
  h.api->answer("load_public_settings", ApiResult<PublicSettings>(settings(c.settings)));
  h.api->answer("register_free", number("1111222233334444"));
  // A leftover choice from earlier; reaching the billing screen must clear it to empty before the
  // user picks.
  h.state.write_billing_choice("stale");
  new_user(*h.app);
  h.settle();
  EXPECT_EQ(h.state.screen() == "billing", c.billing_screen);
  if (c.billing_screen) {
    EXPECT_EQ(h.state.billing_choice(), "");
    h.state.write_billing_choice(c.choice);
    confirm_billing_country(*h.app, *h.window);
    h.settle();
  }
  const std::string outcome = c.outcome;
  if (outcome == "signup") {
    EXPECT_EQ(h.state.screen(), "signup");
    EXPECT_EQ(h.api->count("register_free"), 0);
  } else {
    ASSERT_EQ(h.api->count("register_free"), 1);
    EXPECT_EQ(h.api->calls("register_free")[0].args,
              (nlohmann::json{{"device_id", kDevice}, {"billing_country", outcome}}));
    EXPECT_EQ(h.state.screen(), "register-success");
    EXPECT_EQ(h.state.registered_number(), "1111 2222 3333 4444");
  }
  // The saved country is checked for every row, including those ending on the invite form. For
  // example, the "{}" row with "other" still saves "other".
  const std::string country = c.billing_screen ? c.choice : "ru";
  EXPECT_EQ(load_account().billing_country, country);
}

// Read across the rows: empty settings always lead to the invite form. Free registration for "ru"
// needs free_registration_enabled true. For "other" it needs other_countries_invite_required
// explicitly false, since null and true both send the user to the invite form. With
// payment_country_enabled false the screen is skipped and "ru" is assumed.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsDecision,
    ::testing::Values(DecisionCase{"{}", "ru", true, "signup"},
                      DecisionCase{"{}", "other", true, "signup"},
                      DecisionCase{R"({"payment_country_enabled":true,"free_registration_enabled":true})", "ru", true,
                                   "ru"},
                      DecisionCase{R"({"free_registration_enabled":true})", "other", true, "signup"},
                      DecisionCase{R"({"free_registration_enabled":false})", "ru", true, "signup"},
                      DecisionCase{R"({"other_countries_invite_required":null})", "other", true, "signup"},
                      DecisionCase{R"({"other_countries_invite_required":true})", "other", true, "signup"},
                      DecisionCase{R"({"other_countries_invite_required":false})", "other", true, "other"},
                      DecisionCase{R"({"other_countries_invite_required":false})", "ru", true, "signup"},
                      DecisionCase{R"({"free_registration_enabled":true,"other_countries_invite_required":true})",
                                   "ru", true, "ru"},
                      DecisionCase{R"({"payment_country_enabled":false,"free_registration_enabled":true})", "", false,
                                   "ru"},
                      DecisionCase{R"({"payment_country_enabled":false})", "", false, "signup"},
                      DecisionCase{R"({"payment_country_enabled":false,"other_countries_invite_required":false})", "",
                                   false, "signup"}));

// A failed settings load shows the long network toast, leaves settings_received false and stays on
// welcome, where cancel goes nowhere. After one success, a later failure keeps the settings
// already received.
TEST(SettingsRequest, FailureShowsTheNetworkErrorAndKeepsTheLastSettings) {
  Onboarding h;
  h.api->answer("load_public_settings", ApiResult<PublicSettings>(ApiError{ApiErrorKind::Network, "down"}));
  new_user(*h.app);
  h.settle();
  EXPECT_EQ(h.toast(), "Нет соединения с сервером. Проверьте интернет");
  EXPECT_TRUE(h.state.toast_long());
  EXPECT_FALSE(h.app->settings_received);
  EXPECT_EQ(h.state.screen(), "welcome");
  navigate_screen(*h.app, "signup-cancel");
  EXPECT_EQ(h.state.screen(), "welcome");

  // Drops anything still queued for this method, so the success and then the Http error below are
  // served in that order.
  h.api->clear_answers("load_public_settings");
  h.api->answer("load_public_settings", ApiResult<PublicSettings>(settings("{}")));
  h.api->answer("load_public_settings", ApiResult<PublicSettings>(ApiError{ApiErrorKind::Http, "boom"}));
  new_user(*h.app);
  h.settle();
  EXPECT_EQ(h.state.screen(), "billing");
  h.state.write_screen("signup");
  new_user(*h.app);
  h.settle();
  // An Http failure with its own text still shows the same network message as a network failure.
  EXPECT_EQ(h.toast(), "Нет соединения с сервером. Проверьте интернет");
  EXPECT_TRUE(h.app->settings_received);
  EXPECT_EQ(h.state.screen(), "signup");
  navigate_screen(*h.app, "signup-cancel");
  // Cancel from the invite form returns to billing because the kept "{}" settings enable the
  // payment-country screen.
  EXPECT_EQ(h.state.screen(), "billing");
}

// A typed account number and the code login must send for it.
struct LoginCase {
  const char *typed;
  const char *sent;  // null: no request
};

void PrintTo(const LoginCase &c, std::ostream *out) { *out << '"' << c.typed << '"'; }

class LoginFilter : public ::testing::TestWithParam<LoginCase> {};

// Only ASCII digits are kept and exactly sixteen must remain. Separators and letters are dropped,
// an Arabic-Indic digit is ignored rather than counted, and 15, 17 or zero ASCII digits send no
// request and leave nothing busy or shown.
TEST_P(LoginFilter, SendsTheSixteenAsciiDigitsOrNothing) {
  Onboarding h;
  // The reply carries an empty code, so the account takes the digits that were sent.
  h.api->answer("login", number(""));
  h.state.write_screen("login");
  h.window->account_number = QString::fromUtf8(GetParam().typed);
  login(*h.app);
  h.settle();
  if (!GetParam().sent) {
    EXPECT_EQ(h.api->count("login"), 0);
    EXPECT_FALSE(h.app->busy);
    EXPECT_EQ(h.state.screen(), "login");
    EXPECT_EQ(h.toast(), "");
    return;
  }
  ASSERT_EQ(h.api->count("login"), 1);
  EXPECT_EQ(h.api->calls("login")[0].args, (nlohmann::json{{"code", GetParam().sent}, {"device_id", kDevice}}));
  // An empty code in the reply: the typed digits are the number.
  EXPECT_EQ(load_account().code, GetParam().sent);
  EXPECT_EQ(h.state.account_number_text(), QString::fromStdString(join_digits(GetParam().sent)));
  EXPECT_EQ(h.state.screen(), "workspace");
  EXPECT_EQ(h.state.page(), "dashboard");
  EXPECT_TRUE(h.state.logged_in());
  // The typed field keeps the user's original text, separators included, after a successful login.
  EXPECT_EQ(h.window->account_number, QString::fromUtf8(GetParam().typed));  // never cleared
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginFilter,
    ::testing::Values(LoginCase{"1234 5678 9012 3456", "1234567890123456"},
                      LoginCase{"1234-5678-9012-3456", "1234567890123456"},
                      LoginCase{"1234567890123456", "1234567890123456"},
                      LoginCase{"a1234b5678c9012d3456e", "1234567890123456"},
                      LoginCase{"1234567890123456\u0667", "1234567890123456"}, LoginCase{"123456789012345", nullptr},
                      LoginCase{"12345678901234567", nullptr},
                      LoginCase{"\u0661\u0662\u0663\u0664 \u0665\u0666\u0667\u0668 \u0669\u0660\u0661\u0662 "
                                "\u0663\u0664\u0665\u0666",
                                nullptr},
                      LoginCase{"", nullptr}));

// Queued replies are used one per login call. An Http error with no text gives the generic login
// message, an Http error with text shows that text, and DeviceLimit gives its own message. Each
// failure keeps the login screen, saves no code and clears auth_busy. On success the reply's code
// replaces the typed digits.
TEST(Login, ReplyCodeWinsAndErrorsFollowTheErrorKind) {
  Onboarding h;
  h.state.write_screen("login");
  h.window->account_number = "1234 5678 9012 3456";
  h.api->answer("login", ApiResult<AuthResponse>(ApiError{ApiErrorKind::Http, ""}));
  h.api->answer("login", ApiResult<AuthResponse>(ApiError{ApiErrorKind::Http, "Аккаунт заблокирован"}));
  h.api->answer("login", ApiResult<AuthResponse>(ApiError{ApiErrorKind::DeviceLimit, ""}));
  h.api->answer("login", number("9999888877776666"));
  for (const char *expected : {"Не удалось войти. Проверьте номер", "Аккаунт заблокирован",
                               "Превышен лимит устройств"}) {
    login(*h.app);
    h.settle();
    // Only the start of the toast is compared, so the message may carry further text after the
    // expected phrase.
    EXPECT_EQ(h.toast().left(QString::fromUtf8(expected).size()), QString::fromUtf8(expected));
    EXPECT_TRUE(h.state.toast_long());
    EXPECT_EQ(h.state.screen(), "login");
    EXPECT_EQ(h.app->account.code, "");
    EXPECT_FALSE(h.state.auth_busy());
  }
  login(*h.app);
  h.settle();
  EXPECT_EQ(load_account().code, "9999888877776666");
  EXPECT_EQ(h.state.screen(), "workspace");
}

// While the settings request is held, a second new_user and the login, invite and billing flows
// must send nothing. The log ends up with the single held call, and busy clears once it returns.
TEST(Busy, OneRequestAtATime) {
  Onboarding h;
  h.api->hold("load_public_settings");
  new_user(*h.app);
  new_user(*h.app);
  EXPECT_TRUE(h.state.auth_busy());
  // Makes sure the held request has reached the fake before the other flows are tried. The pump
  // below then gives any request that should not exist time to show up.
  ASSERT_TRUE(h.api->wait_for_calls("load_public_settings", 1));
  h.state.write_screen("login");
  h.window->account_number = "1234567890123456";
  h.window->invite_code = "INVITE";
  h.state.write_billing_choice("ru");
  login(*h.app);
  register_with_invite(*h.app);
  confirm_billing_country(*h.app, *h.window);
  pump_for(50ms);
  h.api->release("load_public_settings");
  h.settle();
  EXPECT_EQ(h.api->methods(), std::vector<std::string>{"load_public_settings"});
  EXPECT_FALSE(h.state.auth_busy());
}

// The completion a request thread that could not start delivers: it clears
// busy like every other.
TEST(Busy, ThreadFailureResultClearsBusy) {
  // A request to start and the failure to inject. std::any carries an ApiResult of the type that
  // method's completion expects.
  struct Step {
    const char *method;
    std::function<void(Onboarding &)> start;
    std::any failure;
  };
  const std::vector<Step> steps{
      {"load_public_settings", [](Onboarding &h) { new_user(*h.app); },
       ApiResult<PublicSettings>(request_thread_error())},
      {"login", [](Onboarding &h) { login(*h.app); }, ApiResult<AuthResponse>(request_thread_error())},
      {"register_with_invite", [](Onboarding &h) { register_with_invite(*h.app); },
       ApiResult<AuthResponse>(request_thread_error())},
      {"register_free",
       [](Onboarding &h) {
         // Pretends settings arrived and sign-up is under way with free registration on, so
         // confirming "ru" goes straight to register_free.
         h.app->settings_received = h.app->signup_pending = true;
         h.app->public_settings.free_registration_enabled = true;
         h.state.write_billing_choice("ru");
         confirm_billing_country(*h.app, *h.window);
       },
       ApiResult<AuthResponse>(request_thread_error())},
  };
  // Each method gets a fresh harness. The real request is held, and the injected failure is
  // delivered through the only pending completion, so the clean-up of busy and the toast come from
  // that completion alone. The held call is then released and awaited, so the thread is finished
  // before the harness goes away.
  for (const Step &step : steps) {
    SCOPED_TRACE(step.method);
    Onboarding h;
    h.window->account_number = "1234567890123456";
    h.window->invite_code = "INVITE";
    h.api->hold(step.method);
    step.start(h);
    ASSERT_TRUE(h.app->busy);
    ASSERT_EQ(h.app->pending_completions.size(), 1u);
    complete_request(*h.app, h.app->pending_completions.begin()->first, step.failure);
    EXPECT_FALSE(h.app->busy);
    EXPECT_FALSE(h.state.auth_busy());
    EXPECT_EQ(h.toast(), "Нет соединения с сервером. Проверьте интернет");
    h.api->release(step.method);
    ASSERT_TRUE(h.api->wait_for_calls(step.method, 1));
    pump_for(20ms);
  }
}

// After a successful free registration, signup_pending is cleared and the country travels inside
// register_free, not in a separate send_billing_country. Confirming billing again then enters the
// workspace without registering a second account.
TEST(FreeRegistration, ContinueAfterSuccessEntersTheWorkspaceWithoutASecondAccount) {
  Onboarding h;
  h.api->answer("load_public_settings",
                ApiResult<PublicSettings>(settings(R"({"other_countries_invite_required":false})")));
  h.api->answer("register_free", number("1111222233334444"));
  new_user(*h.app);
  h.settle();
  h.state.write_billing_choice("other");
  confirm_billing_country(*h.app, *h.window);
  h.settle();
  ASSERT_EQ(h.state.screen(), "register-success");
  EXPECT_FALSE(h.app->signup_pending);
  EXPECT_EQ(h.api->count("send_billing_country"), 0);
  EXPECT_EQ(h.state.account_number_text(), "1111 2222 3333 4444");

  // Returns to billing as the success screen's continue would, so the same confirm takes the path
  // where sign-up is no longer pending.
  h.state.write_screen("billing");
  confirm_billing_country(*h.app, *h.window);
  h.settle();
  EXPECT_EQ(h.api->count("register_free"), 1);
  EXPECT_EQ(h.state.screen(), "workspace");
  EXPECT_TRUE(h.state.logged_in());
  EXPECT_EQ(load_account().code, "1111222233334444");
}

// Leading and trailing Unicode whitespace is trimmed: em space, ideographic space, no-break space,
// tab and newline. A code that is only whitespace sends nothing and leaves busy false. A real code
// is sent trimmed, with its inner hyphen kept.
TEST(InviteRegistration, TrimsUnicodeSpaceAndIgnoresABlankCode) {
  Onboarding h;
  h.state.write_screen("signup");
  h.window->invite_code = QString::fromUtf8("\u2003 \t\u3000\u00a0");
  register_with_invite(*h.app);
  h.settle();
  EXPECT_EQ(h.api->count("register_with_invite"), 0);
  EXPECT_FALSE(h.app->busy);

  h.api->answer("register_with_invite", number("5555666677778888"));
  h.window->invite_code = QString::fromUtf8("\u00a0\u2003 ПРИГЛАШЕНИЕ-7 \u3000\n");
  register_with_invite(*h.app);
  h.settle();
  ASSERT_EQ(h.api->count("register_with_invite"), 1);
  EXPECT_EQ(h.api->calls("register_with_invite")[0].args,
            (nlohmann::json{{"invite_code", "ПРИГЛАШЕНИЕ-7"}, {"device_id", kDevice}}));
  EXPECT_EQ(h.state.screen(), "register-success");
  EXPECT_EQ(h.state.registered_number(), "5555 6666 7777 8888");
  EXPECT_EQ(h.api->count("send_billing_country"), 0);  // no payment country chosen
}

// A country already on the account is sent after registration together with the new code. Its
// network failure raises no toast and does not move the user off the success screen.
TEST(InviteRegistration, SendsThePaymentCountryOnlyWhenOneWasChosen) {
  Onboarding h;
  h.api->answer("register_with_invite", number("5555666677778888"));
  h.api->answer("send_billing_country", ApiResult<Done>(ApiError{ApiErrorKind::Network, "down"}));
  h.app->account.billing_country = "other";
  h.window->invite_code = "CODE";
  register_with_invite(*h.app);
  h.settle();
  // The country is sent only after the registration reply, so the test waits for that second call
  // and settles again.
  ASSERT_TRUE(h.api->wait_for_calls("send_billing_country", 1));
  h.settle();
  EXPECT_EQ(h.api->calls("send_billing_country")[0].args,
            (nlohmann::json{{"code", "5555666677778888"}, {"billing_country", "other"}}));
  EXPECT_EQ(h.state.screen(), "register-success");
  EXPECT_EQ(h.toast(), "");  // the payment country's failure is not shown
}

// A reply without a number is a failed registration, for both roads.
TEST(Registration, BlankNumberIsAFailure) {
  // A blank code from either road counts as a failure: the long registration toast, the same
  // screen, dashed placeholder numbers, no saved code and no country sent. signup_pending is set
  // only on the free road, and it stays set there.
  for (bool free : {false, true}) {
    SCOPED_TRACE(free ? "free" : "invite");
    Onboarding h;
    h.state.write_screen(free ? "billing" : "signup");
    h.app->account.billing_country = "ru";
    h.api->answer(free ? "register_free" : "register_with_invite", number(" "));
    if (free) {
      h.app->settings_received = h.app->signup_pending = true;
      h.app->public_settings.free_registration_enabled = true;
      h.state.write_billing_choice("ru");
      confirm_billing_country(*h.app, *h.window);
    } else {
      h.window->invite_code = "CODE";
      register_with_invite(*h.app);
    }
    h.settle();
    EXPECT_EQ(h.api->count(free ? "register_free" : "register_with_invite"), 1);
    EXPECT_EQ(h.toast(), "Не удалось зарегистрироваться. Проверьте код");
    EXPECT_TRUE(h.state.toast_long());
    EXPECT_EQ(h.state.screen(), free ? "billing" : "signup");
    EXPECT_EQ(h.state.registered_number(), "---- ---- ---- ----");
    EXPECT_EQ(h.state.account_number_text(), "---- ---- ---- ----");
    EXPECT_EQ(load_account().code, "");
    EXPECT_EQ(h.api->count("send_billing_country"), 0);
    EXPECT_EQ(h.app->signup_pending, free);
  }
}

// An InviteInvalid error must produce a toast, and that toast must differ from the generic
// registration failure text.
TEST(Registration, RejectedInviteShowsItsOwnText) {
  Onboarding h;
  h.window->invite_code = "BAD";
  h.api->answer("register_with_invite", ApiResult<AuthResponse>(ApiError{ApiErrorKind::InviteInvalid, ""}));
  h.state.write_screen("signup");
  register_with_invite(*h.app);
  h.settle();
  EXPECT_FALSE(h.toast().isEmpty());
  EXPECT_NE(h.toast(), "Не удалось зарегистрироваться. Проверьте код");
  EXPECT_EQ(h.state.screen(), "signup");
}

// The core's flag as the logic reads it, recorded among the UI writes.
class RecordingCore final : public CorePort {
 public:
  // Writes each connected() query into the same log as the UI signal names, so the test can see
  // where the core is asked relative to the writes. Requests are dropped and start always
  // succeeds.
  explicit RecordingCore(std::vector<std::string> &log) : log_(log) {}
  void send_request(const std::string &, const nlohmann::json &, Completion) override {}
  bool connected() const override {
    log_.push_back("core.connected");
    return true;
  }
  bool start() override { return true; }
  void shutdown() override {}

 private:
  std::vector<std::string> &log_;
};

// Rebuilds the app around RecordingCore, reusing the harness's other parts. The expected order is
// logged_in, screen and page, then the core query, then connection_state. The tray gets exactly
// one update and signup_pending is cleared.
TEST(EnterWorkspace, WritesInOrder) {
  Onboarding h;
  std::vector<std::string> log;
  AppParts parts;
  parts.ui_state = &h.state;
  parts.ui_text = &h.text;
  parts.window = h.window;
  parts.api = h.api;
  parts.core = std::make_shared<RecordingCore>(log);
  parts.clock = h.clock;
  parts.poster = h.app->poster;
  // The harness's state, window, api and clock stay the same objects; only the app and its core
  // are new.
  h.app = std::make_shared<AppState>(std::move(parts));
  h.app->signup_pending = true;
  test::FakeTray &tray = h.add_tray();
  // Starting on settings makes the switch to dashboard a change, so the page write appears in the
  // log.
  h.state.write_page("settings");
  for (auto [signal, name] : {std::pair{&UiState::logged_inChanged, "logged_in"},
                              std::pair{&UiState::screenChanged, "screen"},
                              std::pair{&UiState::pageChanged, "page"},
                              std::pair{&UiState::connection_stateChanged, "connection_state"}})
    QObject::connect(&h.state, signal, [&log, name = std::string(name)] { log.push_back(name); });

  enter_workspace(*h.app);
  EXPECT_EQ(log, (std::vector<std::string>{"logged_in", "screen", "page", "core.connected", "connection_state"}));
  EXPECT_EQ(h.state.screen(), "workspace");
  EXPECT_EQ(h.state.page(), "dashboard");
  EXPECT_TRUE(h.app->connected);
  EXPECT_EQ(h.app->connection_state, "connected");
  EXPECT_EQ(tray.updates, (std::vector<std::pair<int, bool>>{{0, true}}));
  EXPECT_FALSE(h.app->signup_pending);
}

// With the window closed, login, invite registration and billing confirmation all send nothing and
// leave the app not busy, even with valid input present.
TEST(Flows, NothingWithoutTheWindow) {
  Onboarding h;
  h.window->account_number = "1234567890123456";
  h.window->invite_code = "CODE";
  h.window->open = false;
  login(*h.app);
  register_with_invite(*h.app);
  h.state.write_billing_choice("ru");
  confirm_billing_country(*h.app, *h.window);
  pump_for(20ms);
  EXPECT_TRUE(h.api->calls().empty());
  EXPECT_FALSE(h.app->busy);
}

}  // namespace
}  // namespace ravu::desktop::test
