#include "api/qt_poster.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ravu::api {

UiPoster qt_ui_poster() {
  return [](std::function<void()> closure) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(closure), Qt::QueuedConnection);
  };
}

}  // namespace ravu::api
