#include "ui/callback_slot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ravu::desktop {
namespace {

TEST(CallbackSlot, WithoutHandlerYieldsTheDefaultValue) {
  CallbackSlot<std::string(int)> text;
  CallbackSlot<std::vector<std::string>(int)> lines;
  CallbackSlot<void(int)> action;
  EXPECT_FALSE(text.installed());
  EXPECT_EQ(text.invoke(1), "");
  EXPECT_TRUE(lines.invoke(1).empty());
  action.invoke(1);
}

TEST(CallbackSlot, InstallReplacesAndReleasesThePreviousHandler) {
  CallbackSlot<int(int)> slot;
  auto first_capture = std::make_shared<int>(10);
  std::weak_ptr<int> first_alive = first_capture;
  slot.install([held = std::move(first_capture)](int x) { return x + *held; });
  EXPECT_EQ(slot.invoke(1), 11);

  slot.install([](int x) { return x * 2; });
  EXPECT_TRUE(first_alive.expired());
  EXPECT_EQ(slot.invoke(4), 8);

  slot.install(nullptr);
  EXPECT_FALSE(slot.installed());
  EXPECT_EQ(slot.invoke(4), 0);
}

// The running handler replaces itself and then still reads its own captures:
// the copy taken for the call keeps it alive until it returns.
TEST(CallbackSlot, HandlerThatReplacesItselfFinishesAndTheReplacementWins) {
  CallbackSlot<std::string(int)> slot;
  auto captured = std::make_shared<std::string>("first");
  std::weak_ptr<std::string> captured_alive = captured;
  slot.install([&slot, captured = std::move(captured)](int) {
    slot.install([](int) { return std::string("second"); });
    return *captured + " done";
  });

  EXPECT_EQ(slot.invoke(0), "first done");
  EXPECT_TRUE(captured_alive.expired());
  EXPECT_EQ(slot.invoke(0), "second");
}

TEST(CallbackSlot, InstallMadeByANestedCallWins) {
  CallbackSlot<void()> outer;
  CallbackSlot<int()> inner;
  inner.install([] { return 1; });
  outer.install([&] {
    inner.install([] { return 2; });
    inner.install(nullptr);
    inner.install([] { return 3; });
  });
  outer.invoke();
  EXPECT_EQ(inner.invoke(), 3);
}

}  // namespace
}  // namespace ravu::desktop
