#pragma once

#include <functional>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include "core/core_client.h"

namespace ravu::desktop {

// Posts to the application's event loop; dropped when there is none.
inline UiPoster qt_ui_poster() {
  return [](std::function<void()> closure) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(closure), Qt::QueuedConnection);
  };
}

}  // namespace ravu::desktop
