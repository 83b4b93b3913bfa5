// A Qt Quick animation clock that advances only when a test says so, by
// exact amounts of time, for Qt Quick Test runners.
#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QObject>

namespace ravu::desktop::test {

class ManualAnimationDriver : public QAnimationDriver {
 public:
  qint64 elapsed() const override { return now_ms_; }
  void step(int ms) {
    now_ms_ += ms;
    advance();
  }

 private:
  qint64 now_ms_ = 0;
};

// Exposed to QML as `animationClock`.
class AnimationClock : public QObject {
  Q_OBJECT

 public:
  explicit AnimationClock(ManualAnimationDriver *driver) : driver_(driver) {}
  // Animations register with the timer through queued calls: let those run
  // first, so that an animation started just before counts from now.
  Q_INVOKABLE void advance(int ms) {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    driver_->step(ms);
  }

 private:
  ManualAnimationDriver *driver_;
};

}  // namespace ravu::desktop::test
