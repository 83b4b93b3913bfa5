// The subscription state from the backend's record, its status line and
// date, and when the region rows follow it.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>
#include <string>

#include "app/flows.h"
#include "app/region_flows.h"
#include "app_harness.h"
#include "event_pump.h"
#include "region_test_support.h"

namespace ravu::desktop {
namespace {

using test::AppHarness;

// Builds a backend subscription record. The table below shows how the state is derived: is_active
// alone gives 1. days_left above zero with a nonzero plan_id also gives 1. A zero plan, no plan or
// zero days_left without is_active gives 0.
SubscriptionDto record(bool active, std::int64_t days_left, std::optional<std::int64_t> plan,
                       std::string renewal = "") {
  SubscriptionDto s;
  s.is_active = active;
  s.days_left = days_left;
  s.plan_id = plan;
  s.renewal_at = std::move(renewal);
  return s;
}

// Runs one subscription request answered with `answer` to its end.
void load(AppHarness &h, ApiResult<SubscriptionDto> answer) {
  // Drops answers queued by an earlier load, so this request gets exactly `answer`. The same
  // harness loads several times in a row.
  h.api->clear_answers("load_subscription");
  h.api->answer("load_subscription", std::move(answer));
  load_subscription(*h.app);
  // Pumps events until no completion is pending, so the checks after load see the reply applied.
  // ASSERT_TRUE in a void helper ends only the helper, not the calling test.
  ASSERT_TRUE(test::pump_until([&] { return h.app->pending_completions.empty(); }));
}

// One row of the state table: the state before the request (-1 not loaded, 0 none, 1 active), the
// reply or a failure, and the state and status text expected afterwards.
struct StateCase {
  const char *name;
  int before;
  std::optional<SubscriptionDto> reply;  // nothing: the request fails
  int after;
  const char *text;
};

// Makes gtest print only the case name when a parameterised test fails, instead of the struct's
// raw bytes.
void PrintTo(const StateCase &c, std::ostream *out) { *out << c.name; }

class SubscriptionState : public ::testing::TestWithParam<StateCase> {};

TEST_P(SubscriptionState, FromTheRecordOrTheFirstFailure) {
  const StateCase &c = GetParam();
  AppHarness h;
  h.app->account.code = "1";
  h.app->subscription_state = c.before;
  // A failure turns -1 into 1, since the first failure counts as active. From 0 or 1 it keeps the
  // prior state, as the last three table rows show.
  if (c.reply)
    load(h, ApiResult<SubscriptionDto>(*c.reply));
  else
    load(h, ApiResult<SubscriptionDto>(ApiError{ApiErrorKind::Network, "down"}));
  EXPECT_EQ(h.app->subscription_state, c.after);
  EXPECT_EQ(h.state.subscription_state(), c.after);
  EXPECT_EQ(h.state.subscription_text(), QString::fromUtf8(c.text));
  // Neither a record nor a failed request shows a toast, so this request's failures stay silent.
  EXPECT_EQ(h.state.toast_visible(), false);
}

// The name generator makes each case's `name` its gtest suffix, so failures read as
// Table/SubscriptionState.FromTheRecordOrTheFirstFailure/days_left_no_plan.
INSTANTIATE_TEST_SUITE_P(
    Table, SubscriptionState,
    ::testing::Values(StateCase{"is_active", -1, record(true, 0, std::nullopt), 1, "Активна"},
                      StateCase{"days_left_with_plan", -1, record(false, 3, 7), 1, "Активна"},
                      StateCase{"days_left_plan_zero", -1, record(false, 3, 0), 0, "Нет активной подписки"},
                      StateCase{"days_left_no_plan", -1, record(false, 3, std::nullopt), 0, "Нет активной подписки"},
                      StateCase{"plan_no_days", 1, record(false, 0, 7), 0, "Нет активной подписки"},
                      StateCase{"first_failure_counts_as_active", -1, std::nullopt, 1, "Активна"},
                      StateCase{"later_failure_keeps_none", 0, std::nullopt, 0, "Нет активной подписки"},
                      StateCase{"later_failure_keeps_active", 1, std::nullopt, 1, "Активна"}),
    [](const auto &info) { return std::string(info.param.name); });

// An HTTP failure after a dated record keeps state 1 and the stored renewal date. The renews flag
// is never set here, so the line shows the expiring prefix with its trailing space next to the
// same date.
TEST(SubscriptionState, LaterFailureKeepsTheDate) {
  AppHarness h;
  h.app->account.code = "1";
  load(h, ApiResult<SubscriptionDto>(record(true, 0, std::nullopt, "2025-03-05T10:00:00Z")));
  EXPECT_EQ(h.state.subscription_date_text(), "5 марта");
  load(h, ApiResult<SubscriptionDto>(ApiError{ApiErrorKind::Http, "HTTP 502"}));
  EXPECT_EQ(h.state.subscription_text(), "Истекает ");
  EXPECT_EQ(h.state.subscription_date_text(), "5 марта");
}

// One raw renewal_at with the expected prefix and date, first in language 0 and then in language
// 1. Unreadable dates fall back to the plain active text with an empty date.
struct DateCase {
  const char *name;
  std::string renewal_at;
  bool renews;
  const char *ru_text;
  const char *ru_date;
  const char *en_text;
  const char *en_date;
};

void PrintTo(const DateCase &c, std::ostream *out) { *out << c.name; }

class StatusLine : public ::testing::TestWithParam<DateCase> {};

// Sets the subscription fields directly and calls update_subscription_texts with no request. It
// then switches language to 1 and repeats, checking the prefix keeps its space and the month name
// moves to the front.
TEST_P(StatusLine, PrefixWithItsSpaceAndTheDateWithoutTheYear) {
  const DateCase &c = GetParam();
  AppHarness h;
  h.app->subscription_state = 1;
  h.app->subscription_renewal_at = c.renewal_at;
  h.app->subscription_renews = c.renews;
  update_subscription_texts(*h.app);
  EXPECT_EQ(h.state.subscription_text(), QString::fromUtf8(c.ru_text));
  EXPECT_EQ(h.state.subscription_date_text(), QString::fromUtf8(c.ru_date));
  h.app->language = 1;
  update_subscription_texts(*h.app);
  EXPECT_EQ(h.state.subscription_text(), QString::fromUtf8(c.en_text));
  EXPECT_EQ(h.state.subscription_date_text(), QString::fromUtf8(c.en_date));
}

// Only the first ten bytes count: "2025-01-09 00" still gives January 9. Each number may carry one
// leading '+'. Two plus signs, letters, an empty piece, month 0 or 13, fewer than ten bytes or no
// dashes all give no date.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusLine,
    ::testing::Values(
        DateCase{"expires", "2025-03-05T10:00:00Z", false, "Истекает ", "5 марта", "Expires ", "March 5"},
        DateCase{"renews", "2025-03-05T10:00:00Z", true, "Продлится ", "5 марта", "Renews ", "March 5"},
        DateCase{"exactly_ten_bytes", "2024-12-31", false, "Истекает ", "31 декабря", "Expires ", "December 31"},
        DateCase{"plus_signs", "25-+03-+05", false, "Истекает ", "5 марта", "Expires ", "March 5"},
        DateCase{"plus_signs_short", "2025-+3-+5", false, "Истекает ", "5 марта", "Expires ", "March 5"},
        DateCase{"january", "2025-01-09 00", false, "Истекает ", "9 января", "Expires ", "January 9"},
        DateCase{"month_13", "2025-13-05", false, "Активна", "", "Active", ""},
        DateCase{"month_0", "2025-00-05", false, "Активна", "", "Active", ""},
        DateCase{"short_pieces", "2025-3-5", false, "Активна", "", "Active", ""},
        DateCase{"shorter_than_ten", "2025-03-0", false, "Активна", "", "Active", ""},
        DateCase{"two_plus_signs", "2025-++3-05", false, "Активна", "", "Active", ""},
        DateCase{"empty_day", "2025-03--5", false, "Активна", "", "Active", ""},
        DateCase{"letters", "2025-0x-05", false, "Активна", "", "Active", ""},
        DateCase{"no_dashes", "20250305T1", false, "Активна", "", "Active", ""},
        // The 10th byte falls inside a two-byte character.
        DateCase{"cut_through_a_character", "2025-03-0\xc3\xa9", false, "Активна", "", "Active", ""},
        DateCase{"empty", "", false, "Активна", "", "Active", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// States 0 and -1 both show the built-in no-subscription text and no date, even with a renewal
// date stored. SCOPED_TRACE tags each failure with the state being checked.
TEST(StatusLine, NoneAndNotLoadedUseTheBuiltInText) {
  for (int state : {0, -1}) {
    SCOPED_TRACE(state);
    AppHarness h;
    h.app->subscription_state = state;
    h.app->subscription_renewal_at = "2025-03-05T10:00:00Z";
    update_subscription_texts(*h.app);
    EXPECT_EQ(h.state.subscription_text(), "Нет активной подписки");
    EXPECT_EQ(h.state.subscription_date_text(), "");
    h.app->language = 1;
    update_subscription_texts(*h.app);
    EXPECT_EQ(h.state.subscription_text(), "No active subscription");
  }
}

// Region rows are reset only when the state moves into or out of 0. The moves -1 to 1 and 0 to 0,
// and a failure that keeps 1, leave the model alone.
TEST(SubscriptionRows, RebuiltOnlyWhenTheStateEntersOrLeavesNone) {
  AppHarness h;
  h.app->account.code = "1";
  // The list is applied before the spy is attached, so resets caused by loading the list itself
  // are not counted.
  apply_country_list(*h.app, {test::region(1, "A"), test::region(2, "B")});
  QSignalSpy resets(&h.state.region_rows(), &QAbstractItemModel::modelReset);
  const SubscriptionDto active = record(true, 0, std::nullopt);
  const SubscriptionDto none = record(false, 0, std::nullopt);
  load(h, ApiResult<SubscriptionDto>(active));  // -1 -> 1
  EXPECT_EQ(resets.count(), 0);
  load(h, ApiResult<SubscriptionDto>(none));  // 1 -> 0
  EXPECT_EQ(resets.count(), 1);
  load(h, ApiResult<SubscriptionDto>(none));  // 0 -> 0
  EXPECT_EQ(resets.count(), 1);
  load(h, ApiResult<SubscriptionDto>(active));  // 0 -> 1
  EXPECT_EQ(resets.count(), 2);
  load(h, ApiResult<SubscriptionDto>(ApiError{ApiErrorKind::Network, "x"}));  // stays 1
  EXPECT_EQ(resets.count(), 2);
}

// From -1, a first reply with no subscription counts as entering 0. The rows are rebuilt once and
// no_subscription turns true.
TEST(SubscriptionRows, NoneFirstFromNotLoadedRebuilds) {
  AppHarness h;
  h.app->account.code = "1";
  apply_country_list(*h.app, {test::region(1, "A")});
  QSignalSpy resets(&h.state.region_rows(), &QAbstractItemModel::modelReset);
  load(h, ApiResult<SubscriptionDto>(record(false, 0, std::nullopt)));
  EXPECT_EQ(resets.count(), 1);
  EXPECT_TRUE(h.state.no_subscription());
}

}  // namespace
}  // namespace ravu::desktop
