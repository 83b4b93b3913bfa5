#include "app/ui_poster.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ravu::desktop {

UiPoster qt_ui_poster() {
  return [](std::function<void()> closure) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(closure), Qt::QueuedConnection);
  };
}

}  // namespace ravu::desktop
