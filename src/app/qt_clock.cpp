#include "app/qt_clock.h"

#include <QTimer>

#include <utility>

namespace ravu::desktop {

namespace {

class QtTimer final : public Timer {
 public:
  explicit QtTimer(std::function<void()> step) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(step));
  }

  void start(std::chrono::milliseconds interval, bool repeat) override {
    timer_.setSingleShot(!repeat);
    timer_.start(interval);
  }
  void stop() override { timer_.stop(); }
  bool active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

}  // namespace

std::chrono::milliseconds QtClock::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

std::unique_ptr<Timer> QtClock::make_timer(std::function<void()> step) {
  return std::make_unique<QtTimer>(std::move(step));
}

}  // namespace ravu::desktop
