// Request threads: their stack, and how results reach (or miss) the UI.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "api/request_thread.h"
#include "core/qt_poster.h"
#include "thread_stack.h"

namespace ravu::desktop {
namespace {

using ravu::test::own_stack_size;

// Stands in for the UI event loop: closures queue up until drained.
struct FakeLoop {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  UiPoster poster() {
    return [this](std::function<void()> f) {
      std::lock_guard lock(mu);
      queue.push_back(std::move(f));
      cv.notify_all();
    };
  }
  bool run_one(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, limit, [&] { return !queue.empty(); })) return false;
    auto f = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    f();
    return true;
  }
};

TEST(RequestThreadTest, RunsOnItsOwnThreadAndPostsTheResult) {
  FakeLoop loop;
  const auto ui = std::this_thread::get_id();
  std::thread::id worker;
  std::size_t stack = 0;
  std::optional<int> delivered;
  std::thread::id delivered_on;
  ASSERT_TRUE(start_request<int>(
      loop.poster(),
      [&] {
        worker = std::this_thread::get_id();
        stack = own_stack_size();
        return 42;
      },
      [&](int r) {
        delivered = r;
        delivered_on = std::this_thread::get_id();
      }));
  EXPECT_FALSE(delivered);  // never inside the starting call
  ASSERT_TRUE(loop.run_one());
  EXPECT_EQ(delivered, 42);
  EXPECT_EQ(delivered_on, ui);
  EXPECT_NE(worker, ui);
  EXPECT_EQ(stack, kRequestStackSize);
}

// Records on which thread the last copy died.
struct Tracked {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::thread::id> destroyed_on;
  };
  std::shared_ptr<Shared> shared;
  explicit Tracked(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
  Tracked(Tracked&& o) noexcept = default;
  ~Tracked() {
    if (!shared) return;
    std::lock_guard lock(shared->mu);
    shared->destroyed_on = std::this_thread::get_id();
    shared->cv.notify_all();
  }
};

TEST(RequestThreadTest, WithoutAnApplicationTheResultDiesOnTheRequestThread) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  auto shared = std::make_shared<Tracked::Shared>();
  std::thread::id worker;
  bool delivered = false;
  ASSERT_TRUE(start_request<Tracked>(
      qt_ui_poster(),
      [&] {
        worker = std::this_thread::get_id();
        return Tracked(shared);
      },
      [&](Tracked) { delivered = true; }));
  std::unique_lock lock(shared->mu);
  ASSERT_TRUE(shared->cv.wait_for(lock, std::chrono::seconds(5), [&] { return shared->destroyed_on.has_value(); }));
  EXPECT_EQ(*shared->destroyed_on, worker);
  EXPECT_FALSE(delivered);
}

TEST(RequestThreadTest, WaitedThreadHasTheRequestStack) {
  std::size_t stack = 0;
  ASSERT_TRUE(run_thread_and_wait([&] { stack = own_stack_size(); }));
  EXPECT_EQ(stack, kRequestStackSize);
}

}  // namespace
}  // namespace ravu::desktop
