// Creates the program's one main window from its form.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

#include "window/window_access.h"

class QQmlApplicationEngine;

namespace ravu::desktop {

// The Inter faces compiled into the program, in the order they register:
// Medium, Regular, SemiBold.
QStringList embedded_font_files();

// What the window is made from; the program uses the defaults.
struct MainWindowFiles {
  QStringList fonts = embedded_font_files();
  QUrl form = QUrl(QStringLiteral("qrc:/qt/qml/RavuConnect/window/MainWindow.qml"));
};

// The window, or why there is none.
struct MainWindowResult {
  std::shared_ptr<WindowAccess> window;  // null on failure
  QString error;                         // empty on success
};

// Registers the fonts as the application's, makes Inter 14 px the default
// font, and returns an error text naming the first face that does not load.
QString register_main_window_fonts(const QStringList &files);

// Registers the fonts, then loads the form into the engine, which owns the
// window from then on. The UI globals must be registered before, and the
// program must import the static QML module plugin. Later calls
// with the same engine return the first window while it exists.
MainWindowResult create_main_window(QQmlApplicationEngine &engine, const MainWindowFiles &files = {});

}  // namespace ravu::desktop
