// A logged-in user with a chosen region on the real globals, the recording
// core and backend and the fake clock; helpers that let the request threads
// finish and step the clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/connect_attempt.h"
#include "app/flows.h"
#include "app_harness.h"
#include "event_pump.h"
#include "text/translate.h"

namespace ravu::desktop::test {

using namespace std::chrono_literals;
using json = nlohmann::json;

inline const char *kCode = "1234567812345678";
inline const char *kDevice = "dev-1";
inline const char *kLink = "vless://uuid@server.test:443?security=reality#de";

inline Country region(std::int64_t id, bool premium = false) {
  Country c;
  c.id = id;
  c.name = "Германия";
  c.city = "Берлин";
  c.is_premium = premium;
  return c;
}

inline QString text_of(int language, const char *key) {
  const std::string_view t = translate(language, key);
  return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

struct Flow {
  Flow() {
    app.account.code = kCode;
    app.account.device_id = kDevice;
    app.selected_country = region(7);
    app.account.selected_country = app.selected_country;
    app.subscription_state = 1;
  }

  // Every backend request that is not held has completed on the UI thread.
  void settle(std::size_t still_pending = 0) {
    ASSERT_TRUE(pump_until([&] { return app.pending_completions.size() <= still_pending; }));
  }
  // Moves the clock in steps, letting the requests each step starts finish.
  void run_for(std::chrono::milliseconds total, std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
    for (std::chrono::milliseconds done{0}; done < total; done += step) {
      h.clock->advance(std::min(step, total - done));
      settle();
    }
  }
  // Answers core request `i` as the core would.
  void reply(std::size_t i, const nlohmann::json &result, const std::string &error = {}) {
    ASSERT_LT(i, h.core->requests.size());
    auto done = h.core->requests[i].done;
    ASSERT_TRUE(done) << h.core->requests[i].method;
    done(result, error);
  }
  int core_count(const std::string &method) const {
    int n = 0;
    for (const auto &r : h.core->requests) n += r.method == method;
    return n;
  }
  const FakeCore::Request *last_core(const std::string &method) const {
    for (auto it = h.core->requests.rbegin(); it != h.core->requests.rend(); ++it)
      if (it->method == method) return &*it;
    return nullptr;
  }
  std::size_t core_index(const std::string &method) const {
    for (std::size_t i = h.core->requests.size(); i-- > 0;)
      if (h.core->requests[i].method == method) return i;
    return std::size_t(-1);
  }
  void answer_link(ApiResult<std::string> r) { h.api->answer("fetch_server_link", std::move(r)); }
  static ApiError err(ApiErrorKind kind, std::string message = {}) { return ApiError{kind, std::move(message)}; }

  AppHarness h;
  AppState &app = *h.app;
};

struct FlowTest : ::testing::Test, Flow {};

}  // namespace ravu::desktop::test
