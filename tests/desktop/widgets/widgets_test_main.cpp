// Qt Quick Test runner for the shared widgets: loads Inter explicitly (so that
// measured text sizes do not depend on the machine's fallback font), makes the
// module reachable, and lets tests step the animation clock by hand.
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "manual_animation_clock.h"

#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(RavuConnectPlugin)

namespace {

using ravu::desktop::test::AnimationClock;
using ravu::desktop::test::ManualAnimationDriver;

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        const QDir dir(QStringLiteral(RAVU_INTER_FONT_DIR));
        for (const char *face : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf"}) {
            if (QFontDatabase::addApplicationFont(dir.filePath(QLatin1String(face))) < 0) {
                std::fprintf(stderr, "cannot load %s from %s\n", face, RAVU_INTER_FONT_DIR);
                std::exit(1);
            }
        }
        const QFont inter(QStringLiteral("Inter"));
        if (QFontInfo(inter).family() != QLatin1String("Inter")) {
            std::fprintf(stderr, "the Inter family is not available\n");
            std::exit(1);
        }
        QGuiApplication::setFont(inter);
        driver_ = new ManualAnimationDriver;
        driver_->install();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Qt 6.4 does not search the resource prefix of the modules by itself.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("animationClock"),
                                                  new AnimationClock(driver_));
        engine->rootContext()->setContextProperty(QStringLiteral("galleryPngPath"),
                                                  QStringLiteral(RAVU_GALLERY_PNG));
    }

private:
    ManualAnimationDriver *driver_ = nullptr;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(widgets, Setup)

#include "widgets_test_main.moc"
