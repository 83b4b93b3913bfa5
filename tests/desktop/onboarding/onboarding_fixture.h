// What the onboarding flow tests share: the account's numbers and the
// harness with the waits and reads these flows need.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <string>

#include "app/app_state.h"
#include "app_harness.h"
#include "event_pump.h"

namespace ravu::desktop::test {

using namespace std::chrono_literals;

inline const std::string kCode = "1234567890123456";
inline const std::string kDevice = "0123456789abcdef0123456789abcdef";

struct FlowHarness : AppHarness {
  // Every request under way has come back.
  void settle() { ASSERT_TRUE(pump_until([&] { return app->pending_completions.empty(); })); }
  // The toast as the user sees it: empty while none is shown.
  QString toast() const { return state.toast_visible() ? state.toast_text() : QString(); }
};

}  // namespace ravu::desktop::test
