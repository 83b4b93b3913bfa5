// Clock of the running program: Qt timers on the UI thread.
#pragma once

#include "app/ports.h"

namespace ravu::desktop {

class QtClock final : public Clock {
 public:
  std::unique_ptr<Timer> make_timer(std::function<void()> step) override;
  std::chrono::milliseconds now() const override;
};

}  // namespace ravu::desktop
