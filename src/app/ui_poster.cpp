#include "app/ui_poster.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace ravu::desktop {

namespace {

struct PostGate {
  std::mutex mutex;
  bool closed = false;
};

// Never destroyed: detached threads may post while static objects go.
PostGate &post_gate() {
  static PostGate *gate = new PostGate;
  return *gate;
}

void set_closed(bool closed) {
  PostGate &gate = post_gate();
  std::lock_guard lock(gate.mutex);
  gate.closed = closed;
}

}  // namespace

UiPoster qt_ui_poster() {
  return [](std::function<void()> closure) {
    PostGate &gate = post_gate();
    // Held while posting, so that closing waits for a post under way.
    std::lock_guard lock(gate.mutex);
    if (gate.closed) return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(closure), Qt::QueuedConnection);
  };
}

UiPostGate::UiPostGate() { set_closed(false); }

UiPostGate::~UiPostGate() { set_closed(true); }

}  // namespace ravu::desktop
