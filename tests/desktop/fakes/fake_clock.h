// A clock that moves only when the test says so.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/ports.h"

namespace ravu::desktop::test {

class FakeClock final : public Clock {
 public:
  std::unique_ptr<Timer> make_timer(std::function<void()> step) override;

  // Moves time on, running every timer step that falls due, in time order.
  void advance(std::chrono::milliseconds by);
  std::chrono::milliseconds now() const override { return *now_; }
  // Timers that are started and not yet due.
  int active_timers() const;
  // Their periods, shortest first.
  std::vector<std::chrono::milliseconds> active_intervals() const;

  struct Slot {
    std::function<void()> step;
    bool alive = true;
    bool active = false;
    bool repeat = false;
    std::chrono::milliseconds interval{0};
    std::chrono::milliseconds due{0};
    std::uint64_t order = 0;
  };

 private:
  // Shared with the timers, which may outlive the clock.
  std::shared_ptr<std::chrono::milliseconds> now_ = std::make_shared<std::chrono::milliseconds>(0);
  std::uint64_t next_order_ = 0;
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace ravu::desktop::test
