// The main window's loader and its access, through a real engine offscreen.
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryFile>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/ui_globals_qml.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"
#include "window/main_window.h"

Q_IMPORT_QML_PLUGIN(RavuConnectPlugin)

namespace ravu::desktop {
namespace {

// One engine for the whole program, as in the program itself: the UI globals
// are not reachable from a second engine once the first is gone.
std::unique_ptr<QQmlApplicationEngine> engine;
UiState *ui_state = nullptr;

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    static UiState state;
    static UiText text;
    ui_state = &state;
    register_ui_globals(&state, &text);
    engine = std::make_unique<QQmlApplicationEngine>();
  }

  // Each case starts without a window.
  void TearDown() override {
    if (engine) qDeleteAll(engine->rootObjects());
  }
};

TEST_F(MainWindowTest, SecondCallGivesTheFirstWindow) {
  MainWindowResult first = create_main_window(*engine);
  ASSERT_TRUE(first.window) << first.error.toStdString();
  EXPECT_TRUE(first.error.isEmpty());
  ASSERT_NE(first.window->window(), nullptr);
  EXPECT_EQ(first.window->window()->title(), QStringLiteral("Ravu Connect"));

  MainWindowResult second = create_main_window(*engine);
  EXPECT_EQ(second.window, first.window);
  EXPECT_EQ(engine->rootObjects().size(), 1);
}

TEST_F(MainWindowTest, AccessReadsThePanelsAndOutlivesTheWindow) {
  MainWindowResult made = create_main_window(*engine);
  ASSERT_TRUE(made.window) << made.error.toStdString();
  std::shared_ptr<WindowAccess> access = made.window;
  EXPECT_TRUE(access->exists());
  EXPECT_EQ(access->account_number_input(), QString());

  EXPECT_EQ(access->invite_code_input(), QString());

  // What the user typed into each panel's form, once both were shown.
  ui_state->write_screen(QStringLiteral("signup"));
  ui_state->write_screen(QStringLiteral("login"));
  ui_state->write_screen(QStringLiteral("welcome"));
  QQuickWindow *window = access->window();
  ASSERT_EQ(window->findChildren<QObject *>(QStringLiteral("AuthPanel")).size(), 2);
  for (QObject *panel : window->findChildren<QObject *>(QStringLiteral("AuthPanel"))) {
    QObject *form = panel->property("form").value<QObject *>();
    ASSERT_NE(form, nullptr);
    const bool login = panel->property("mode").toString() == QStringLiteral("login");
    form->setProperty("input_text", login ? QStringLiteral("1234 5678") : QStringLiteral("INV-1"));
  }
  EXPECT_EQ(access->account_number_input(), QStringLiteral("1234 5678"));
  EXPECT_EQ(access->invite_code_input(), QStringLiteral("INV-1"));


  delete window;
  EXPECT_FALSE(access->exists());
  EXPECT_EQ(access->window(), nullptr);
  EXPECT_EQ(access->account_number_input(), QString());
  EXPECT_EQ(access->invite_code_input(), QString());

  // A window made after the first is gone is a new one.
  MainWindowResult again = create_main_window(*engine);
  ASSERT_TRUE(again.window) << again.error.toStdString();
  EXPECT_NE(again.window, access);
  EXPECT_TRUE(again.window->exists());
}

TEST_F(MainWindowTest, FontThatDoesNotLoadIsAnError) {
  QTemporaryFile not_a_font;
  ASSERT_TRUE(not_a_font.open());
  not_a_font.write("this is not a font");
  not_a_font.flush();

  for (const QString &bad : {QStringLiteral("/nonexistent/Inter-Medium.otf"), not_a_font.fileName()}) {
    MainWindowFiles files;
    files.fonts.insert(1, bad);
    MainWindowResult made = create_main_window(*engine, files);
    EXPECT_FALSE(made.window);
    EXPECT_TRUE(made.error.contains(bad)) << made.error.toStdString();
    EXPECT_TRUE(engine->rootObjects().isEmpty());
  }
}

TEST_F(MainWindowTest, FormThatDoesNotLoadIsAnError) {
  MainWindowFiles files;
  files.form = QUrl(QStringLiteral("qrc:/qt/qml/RavuConnect/window/NoSuchWindow.qml"));
  MainWindowResult made = create_main_window(*engine, files);
  EXPECT_FALSE(made.window);
  EXPECT_TRUE(made.error.contains(QStringLiteral("NoSuchWindow.qml"))) << made.error.toStdString();

  // A form that loads but is not a window.
  files.form = QUrl(QStringLiteral("qrc:/qt/qml/RavuConnect/window/NavTab.qml"));
  made = create_main_window(*engine, files);
  EXPECT_FALSE(made.window);
  EXPECT_FALSE(made.error.isEmpty());
}

// The window refuses a close and asks the logic; the application's own quit
// still closes it and ends the event loop.
TEST_F(MainWindowTest, CloseAsksTheLogicButQuitEndsTheLoop) {
  MainWindowResult made = create_main_window(*engine);
  ASSERT_TRUE(made.window) << made.error.toStdString();
  QQuickWindow *window = made.window->window();
  std::vector<std::string> calls;
  ui_state->install_close_window([&calls] { calls.push_back("close_window"); });
  window->show();

  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(calls, std::vector<std::string>{"close_window"});

  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  // Ends the loop with another code if the quit was refused.
  QTimer refused;
  refused.setSingleShot(true);
  QObject::connect(&refused, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  refused.start(3000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(window->handle(), nullptr) << "the quit closed the window";
  EXPECT_EQ(calls, std::vector<std::string>{"close_window"});
  ui_state->install_close_window(nullptr);
}

// Last: the program's end, when the engine releases the window.
TEST_F(MainWindowTest, WindowGoesWithTheEngine) {
  MainWindowResult made = create_main_window(*engine);
  ASSERT_TRUE(made.window) << made.error.toStdString();
  engine.reset();
  EXPECT_FALSE(made.window->exists());
}

}  // namespace
}  // namespace ravu::desktop
