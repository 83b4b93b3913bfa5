#include "fake_clock.h"

#include <algorithm>
#include <utility>

namespace ravu::desktop::test {

namespace {

class FakeTimer final : public Timer {
 public:
  FakeTimer(std::shared_ptr<FakeClock::Slot> slot, std::shared_ptr<const std::chrono::milliseconds> now)
      : slot_(std::move(slot)), now_(std::move(now)) {}
  ~FakeTimer() override {
    slot_->alive = false;
    slot_->active = false;
  }

  void start(std::chrono::milliseconds interval, bool repeat) override {
    slot_->active = true;
    slot_->repeat = repeat;
    slot_->interval = interval;
    slot_->due = *now_ + interval;
  }
  void stop() override { slot_->active = false; }
  bool active() const override { return slot_->active; }

 private:
  std::shared_ptr<FakeClock::Slot> slot_;
  std::shared_ptr<const std::chrono::milliseconds> now_;
};

}  // namespace

std::unique_ptr<Timer> FakeClock::make_timer(std::function<void()> step) {
  auto slot = std::make_shared<Slot>();
  slot->step = std::move(step);
  slot->order = next_order_++;
  slots_.push_back(slot);
  return std::make_unique<FakeTimer>(std::move(slot), now_);
}

void FakeClock::advance(std::chrono::milliseconds by) {
  const std::chrono::milliseconds target = *now_ + by;
  for (;;) {
    std::shared_ptr<Slot> next;
    for (const auto &slot : slots_) {
      if (!slot->alive || !slot->active || slot->due > target) continue;
      if (!next || slot->due < next->due || (slot->due == next->due && slot->order < next->order)) next = slot;
    }
    if (!next) break;
    *now_ = next->due;
    if (next->repeat)
      next->due += std::max(next->interval, std::chrono::milliseconds(1));
    else
      next->active = false;
    std::function<void()> step = next->step;  // the step may drop its timer
    step();
  }
  *now_ = target;
  std::erase_if(slots_, [](const auto &slot) { return !slot->alive; });
}

int FakeClock::active_timers() const {
  return int(std::count_if(slots_.begin(), slots_.end(), [](const auto &s) { return s->alive && s->active; }));
}

std::vector<std::chrono::milliseconds> FakeClock::active_intervals() const {
  std::vector<std::chrono::milliseconds> out;
  for (const auto &s : slots_)
    if (s->alive && s->active) out.push_back(s->interval);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace ravu::desktop::test
