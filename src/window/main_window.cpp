#include "window/main_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QResource>

namespace ravu::desktop {

namespace {

// Keeps the window's access beside the engine that owns the window, so a
// second call finds it and it goes when the engine goes.
//
// The form refuses every close and asks the logic instead (a window-manager
// close must not end the program behind the logic's back). When the
// application itself quits, Qt first closes every window and gives up the
// quit if one refuses: the holder lets those closes through.
class MainWindowHolder : public QObject {
 public:
  MainWindowHolder(QObject *engine, std::shared_ptr<WindowAccess> access)
      : QObject(engine), access(std::move(access)) {
    setObjectName(name());
    QCoreApplication::instance()->installEventFilter(this);
    this->access->window()->installEventFilter(this);
  }

  bool eventFilter(QObject *target, QEvent *event) override {
    if (target == QCoreApplication::instance() && event->type() == QEvent::Quit) {
      quitting_ = true;
    } else if (quitting_ && event->type() == QEvent::Close && target == access->window()) {
      // What the window would do with a close it accepts.
      event->accept();
      access->window()->destroy();
      return true;
    }
    return false;
  }

  static QString name() { return QStringLiteral("ravu_main_window_holder"); }

  static MainWindowHolder *of(QQmlApplicationEngine &engine) {
    return dynamic_cast<MainWindowHolder *>(engine.findChild<QObject *>(name(), Qt::FindDirectChildrenOnly));
  }

  const std::shared_ptr<WindowAccess> access;

 private:
  bool quitting_ = false;
};

QString error_text(const QList<QQmlError> &errors) {
  QStringList lines;
  for (const QQmlError &error : errors) lines << error.toString();
  return lines.join(QLatin1Char('\n'));
}

// A face compiled into the program is handed over where it lies: the font
// database and the renderer then read the program's own read-only pages.
// Through its resource path each of them would read a private copy instead.
int add_font(const QString &file) {
  const QResource resource(file);
  if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.size() > 0)
    return QFontDatabase::addApplicationFontFromData(
        QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size()));
  return QFontDatabase::addApplicationFont(file);
}

}  // namespace

QStringList embedded_font_files() {
  return {QStringLiteral(":/ravu/fonts/Inter-Medium.otf"), QStringLiteral(":/ravu/fonts/Inter-Regular.otf"),
          QStringLiteral(":/ravu/fonts/Inter-SemiBold.otf")};
}

QString register_main_window_fonts(const QStringList &files) {
  for (const QString &file : files) {
    const int id = add_font(file);
    if (id < 0 || QFontDatabase::applicationFontFamilies(id).isEmpty())
      return QStringLiteral("cannot load the font %1").arg(file);
  }
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(14);
  font.setWeight(QFont::Normal);
  QGuiApplication::setFont(font);
  return {};
}

MainWindowResult create_main_window(QQmlApplicationEngine &engine, const MainWindowFiles &files) {
  if (MainWindowHolder *holder = MainWindowHolder::of(engine); holder && holder->access->exists())
    return {holder->access, {}};

  if (QString error = register_main_window_fonts(files.fonts); !error.isEmpty()) return {nullptr, error};

  // Qt 6.4 does not search the modules' resource prefix by itself.
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QList<QQmlError> errors;
  const QMetaObject::Connection collect =
      QObject::connect(&engine, &QQmlEngine::warnings, [&errors](const QList<QQmlError> &w) { errors += w; });
  const qsizetype before = engine.rootObjects().size();
  engine.load(files.form);
  QObject::disconnect(collect);

  const QList<QObject *> roots = engine.rootObjects();
  auto *window = roots.size() > before ? qobject_cast<QQuickWindow *>(roots.last()) : nullptr;
  if (!window) {
    QString error = error_text(errors);
    if (error.isEmpty()) error = QStringLiteral("the main window form %1 made no window").arg(files.form.toString());
    return {nullptr, error};
  }

  auto access = std::make_shared<WindowAccess>(window);
  delete MainWindowHolder::of(engine);
  new MainWindowHolder(&engine, access);
  return {access, {}};
}

}  // namespace ravu::desktop
