// Backend request plumbing: request threads, completions on the UI thread,
// results that come too late or of the wrong type, a thread that cannot be
// started, and the error toasts.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "app/qt_clock.h"
#include "app/requests.h"
#include "app_harness.h"
#include "event_pump.h"
#include "linux/log.h"
#include "temp_dir.h"
#include "thread_stack.h"
#include "text/translate.h"

namespace ravu::desktop {
namespace {

using namespace std::chrono_literals;
using test::AppHarness;
using test::pump_for;
using test::pump_until;
using Reply = ApiResult<std::string>;

using ravu::test::own_stack_size;

TEST(QtClock, TimersRestartInPlaceRepeatAndStop) {
  QtClock clock;
  int single = 0;
  int repeated = 0;
  std::unique_ptr<Timer> once = clock.make_timer([&] { ++single; });
  std::unique_ptr<Timer> again = clock.make_timer([&] { ++repeated; });
  once->start(40ms, false);
  once->start(40ms, false);
  EXPECT_TRUE(once->active());
  again->start(5ms, true);
  ASSERT_TRUE(pump_until([&] { return single == 1 && repeated >= 3; }));
  EXPECT_FALSE(once->active());
  again->stop();
  const int stopped_at = repeated;
  pump_for(60ms);
  EXPECT_EQ(single, 1);
  EXPECT_EQ(repeated, stopped_at);
}

TEST(StartRequest, BodyRunsOnItsOwnSmallThreadAndTheCompletionOnTheUiThread) {
  AppHarness h;
  const std::thread::id ui_thread = std::this_thread::get_id();
  std::atomic<std::size_t> stack{0};
  std::atomic<bool> body_on_ui{true};
  std::optional<Reply> got;
  bool completion_on_ui = false;

  const std::string code = "1234567812345678";
  start_request(
      *h.app,
      [code, &stack, &body_on_ui, ui_thread](BackendPort &) {
        stack = own_stack_size();
        body_on_ui = std::this_thread::get_id() == ui_thread;
        return Reply("reply for " + code);
      },
      [&](AppState &, Reply reply) {
        completion_on_ui = std::this_thread::get_id() == ui_thread;
        got = std::move(reply);
      });
  EXPECT_FALSE(got.has_value());  // never inside the call
  EXPECT_EQ(h.app->next_request_id, 2u);
  EXPECT_EQ(h.app->pending_completions.size(), 1u);

  ASSERT_TRUE(pump_until([&] { return got.has_value(); }));
  EXPECT_TRUE(got->ok());
  EXPECT_EQ(got->value(), "reply for 1234567812345678");
  EXPECT_TRUE(completion_on_ui);
  EXPECT_FALSE(body_on_ui);
  EXPECT_GE(stack.load(), 512u * 1024);
  EXPECT_LT(stack.load(), 1024u * 1024);
  EXPECT_TRUE(h.app->pending_completions.empty());
}

TEST(StartRequest, CompletionStillRunsWhenOnlyTheWindowIsGone) {
  AppHarness h;
  bool completed = false;
  start_request(
      *h.app, [](BackendPort &) { return Reply(ApiError{ApiErrorKind::Network, "timeout"}); },
      [&](AppState &app, Reply reply) {
        completed = true;
        EXPECT_FALSE(reply.ok());
        set_busy(app, false);
      });
  h.close_window();
  ASSERT_TRUE(pump_until([&] { return completed; }));
  EXPECT_FALSE(h.app->busy);
}

TEST(StartRequest, ResultAfterTheStateIsGoneIsDropped) {
  AppHarness h;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto body_done = std::make_shared<std::atomic<bool>>(false);
  bool completed = false;

  struct Sentinel {
    std::shared_ptr<std::atomic<bool>> flag;
    ~Sentinel() { *flag = true; }
  };
  auto sentinel = std::make_shared<Sentinel>(Sentinel{body_done});
  start_request(
      *h.app,
      [released, sentinel](BackendPort &) {
        released.wait_for(5s);
        return Reply("late");
      },
      [&](AppState &, Reply) { completed = true; });
  sentinel.reset();

  h.app.reset();
  release.set_value();
  // The body (and its inputs) are released just before the result is posted.
  ASSERT_TRUE(pump_until([&] { return body_done->load(); }));
  pump_for(100ms);
  EXPECT_FALSE(completed);
}

TEST(StartRequest, ResultOfAnotherTypeOrUnknownNumberIsDropped) {
  AppHarness h;
  std::atomic<bool> body_ran{false};
  bool completed = false;
  start_request(
      *h.app,
      [&](BackendPort &) {
        body_ran = true;
        return Reply("real");
      },
      [&](AppState &, Reply) { completed = true; });

  complete_request(*h.app, 1, std::any(42));  // wrong type: consumed, not called
  EXPECT_TRUE(h.app->pending_completions.empty());
  complete_request(*h.app, 99, std::any(Reply("stray")));

  ASSERT_TRUE(pump_until([&] { return body_ran.load(); }));
  pump_for(100ms);
  EXPECT_FALSE(completed);
}

// Lowers the address-space limit so that no new thread stack fits, in a
// fresh process (thread stacks of earlier tests would be reused).
int request_with_thread_failure(const std::string &log_path) {
  auto fail = [](const char *what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    return 1;
  };
  if (!set_log_file(log_path)) return fail("log file");
  AppHarness h;
  set_busy(*h.app, true);
  std::optional<Reply> got;

  std::ifstream status("/proc/self/status");
  std::string line;
  long vm_kib = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) vm_kib = std::atol(line.c_str() + 7);
  if (vm_kib <= 0) return fail("VmSize");
  rlimit old{};
  getrlimit(RLIMIT_AS, &old);
  rlimit tight = old;
  tight.rlim_cur = rlim_t(vm_kib + 256) * 1024;
  setrlimit(RLIMIT_AS, &tight);
  start_request(
      *h.app, [](BackendPort &) { return Reply("unreachable"); },
      [&](AppState &app, Reply reply) {
        set_busy(app, false);
        got = std::move(reply);
      });
  setrlimit(RLIMIT_AS, &old);

  if (got) return fail("completed inside the call");
  if (!pump_until([&] { return got.has_value(); })) return fail("no completion");
  if (got->ok() || got->error().kind != ApiErrorKind::Network) return fail("network error");
  if (got->error().message != "не удалось создать поток для запроса") return fail("message");
  if (h.app->busy || h.state.auth_busy()) return fail("busy cleared");
  if (!h.app->pending_completions.empty()) return fail("pending emptied");
  set_log_file("/nonexistent-dir/ravu.log");
  if (ravu::test::read_file(log_path) != "[ravu] не удалось создать поток для запроса\n") return fail("log line");
  return 0;
}

TEST(StartRequestDeathTest, ThreadThatCannotStartCompletesWithANetworkError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ravu::test::TempDir dir;
  const std::string log_path = dir.path() + "/ravu.log";
  EXPECT_EXIT(std::exit(request_with_thread_failure(log_path)), ::testing::ExitedWithCode(0), "");
#endif
}

struct ApiErrorCase {
  ApiErrorKind kind;
  const char *message;
  const char *fallback;
  const char *key;       // translated, or null for the message itself
  bool long_toast;
};

void PrintTo(const ApiErrorCase &c, std::ostream *out) { *out << int(c.kind) << " \"" << c.fallback << '"'; }

class ShowApiError : public ::testing::TestWithParam<ApiErrorCase> {};

TEST_P(ShowApiError, ChoosesTheTextByKind) {
  const ApiErrorCase &c = GetParam();
  for (int language : {0, 1}) {
    SCOPED_TRACE(language);
    AppHarness h;
    h.app->language = language;
    show_api_error(*h.app, ApiError{c.kind, c.message}, c.fallback);
    const QString expected = c.key ? translate_text(language, c.key) : QString::fromUtf8(c.message);
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(h.state.toast_text(), expected);
    EXPECT_EQ(h.state.toast_long(), c.long_toast);
    EXPECT_TRUE(h.state.toast_visible());
  }
}

using K = ApiErrorKind;
INSTANTIATE_TEST_SUITE_P(
    Table, ShowApiError,
    ::testing::Values(ApiErrorCase{K::Network, "Could not resolve host", "err_auth_failed", "err_network", true},
                      ApiErrorCase{K::NoNetwork, "", "err_auth_failed", "err_no_network", true},
                      ApiErrorCase{K::Http, "Пустая ссылка от сервера", "err_auth_failed", nullptr, true},
                      ApiErrorCase{K::Http, "", "err_auth_failed", "err_auth_failed", true},
                      ApiErrorCase{K::Http, "", "err_delete_failed", "err_delete_failed", true},
                      ApiErrorCase{K::SubscriptionRequired, "HTTP 402", "err_auth_failed",
                                   "err_subscription_required", true},
                      ApiErrorCase{K::DeviceLimit, "Лимит устройств: 3", "err_auth_failed", "err_device_limit", true},
                      ApiErrorCase{K::InviteInvalid, "invite", "err_register_failed", "err_invite_invalid", true}));

TEST(ShowApiError, FallbackKeyOutsideTheErrorsGivesAShortToast) {
  AppHarness h;
  show_api_error(*h.app, ApiError{ApiErrorKind::Http, ""}, "nav_home");
  EXPECT_EQ(h.state.toast_text(), "Главная");
  EXPECT_FALSE(h.state.toast_long());
}

}  // namespace
}  // namespace ravu::desktop
