// Login and free sign-up end to end, in process: the real main window
// offscreen, the real state and callbacks, the real backend client against
// the fake HTTPS backend on loopback, inside a network namespace of the test's
// own. The account number must reach no log line and no other text.
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <vector>
#include <sstream>
#include <string>

#include "api/api_client.h"
#include "app/app_state.h"
#include "app/backend_port.h"
#include "app/qt_clock.h"
#include "app/ui_callbacks.h"
#include "app/ui_poster.h"
#include "child_process.h"
#include "fake_backend.h"
#include "fake_ports.h"
#include "linux/log.h"
#include "scoped_environment.h"
#include "store/account.h"
#include "temp_dir.h"
#include "ui/ui_globals_qml.h"
#include "window/main_window.h"

// Links in the statically built QML module so the engine can load the main window.
Q_IMPORT_QML_PLUGIN(RavuConnectPlugin)

namespace ravu::desktop {
namespace {

std::string isolation_error;  // why the test could not isolate itself
std::string stderr_path;      // where the program's standard error goes

const std::string kCode = "1234567890123456";
const std::string kDevice = "5f0c4a9e2b7d4e1f8a3c6b9d0e2f4a6c";


class EndToEnd : public ::testing::Test {
 protected:
  // The UI state, text and engine are made once and shared by every case; the statics and the
  // engine are never freed. Software rendering lets the window draw without a GPU.
  static void SetUpTestSuite() {
    if (!isolation_error.empty()) return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    static UiState state;
    static UiText text;
    state_ = &state;
    text_ = &text;
    register_ui_globals(&state, &text);
    engine_ = new QQmlApplicationEngine;
  }

  void SetUp() override {
    if (!isolation_error.empty()) GTEST_SKIP() << "no private network namespace: " << isolation_error;
    // Each case gets its own data directory, holding a saved account with only a device id, so the
    // app starts signed out.
    env.set("APPDATA", data.path().c_str());
    ASSERT_TRUE(set_log_file(log_path));
    Account account;
    account.device_id = kDevice;
    save_account(account);

    // The shared UI state still holds the previous case's values, so the flags that pick the first
    // screen are reset before the window is built.
    state_->write_screen("welcome");
    state_->write_page("settings");
    state_->write_logged_in(false);
    state_->write_save_number_open(false);
    state_->write_auth_busy(false);
    MainWindowResult made = create_main_window(*engine_);
    ASSERT_TRUE(made.window) << made.error.toStdString();
    access = made.window;
    window = access->window();
    window->show();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    ApiClientOptions options;
    options.endpoints = {fake.www_base(), fake.api_base(), "127.0.0.2", "127.0.0.3"};
    options.fallback_file = data.file("backend.json");
    options.agent.ca_file = fake.ca_file();
    options.system_resolver = [](const std::string &host, int port, std::chrono::milliseconds) {
      return ResolveAnswer{{{host == "www.test.invalid" ? "127.0.0.2" : "127.0.0.3", port}}, {}};
    };
    AppParts parts;
    parts.ui_state = state_;
    parts.ui_text = text_;
    parts.window = access;
    parts.api = std::make_shared<ApiClientPort>(std::make_shared<ApiClient>(options, std::make_shared<ResolverCache>()));
    parts.core = std::make_shared<test::FakeCore>();
    parts.clock = std::make_shared<QtClock>();
    parts.poster = qt_ui_poster();
    app = std::make_shared<AppState>(std::move(parts));
    app->account = load_account();
    // Binds the UI callbacks to this case's AppState, so clicks drive this app and this fake.
    register_ui_callbacks(*text_, *state_, access, app);
  }

  // The app goes first, then the root windows; the engine itself lives on for the next case.
  void TearDown() override {
    app.reset();
    if (engine_) qDeleteAll(engine_->rootObjects());
    set_log_file("/nonexistent-dir/ravu.log");
  }

  // Collects every descendant depth first, parents before their children.
  static void walk(QQuickItem *item, std::vector<QQuickItem *> &out) {
    for (QQuickItem *child : item->childItems()) {
      out.push_back(child);
      walk(child, out);
    }
  }
  // Returns the first visible item with the name. When mode is given, the item must also sit under
  // an AuthPanel whose mode property matches, which tells the login and sign-up copies of a field
  // apart. Returns null if none matches.
  QQuickItem *find(const char *name, const char *mode = nullptr) {
    std::vector<QQuickItem *> items;
    walk(window->contentItem(), items);
    for (QQuickItem *item : items) {
      if (item->objectName() != QLatin1String(name) || !item->isVisible()) continue;
      if (mode) {
        QQuickItem *panel = item;
        while (panel && panel->objectName() != QLatin1String("AuthPanel")) panel = panel->parentItem();
        if (!panel || panel->property("mode").toString() != QLatin1String(mode)) continue;
      }
      return item;
    }
    return nullptr;
  }
  // Clicks the item's centre by default; the point is mapped to scene coordinates because the
  // mouse click is sent to the window.
  void click(QQuickItem *item, QPointF at = {}) {
    ASSERT_TRUE(item);
    if (at.isNull()) at = QPointF(item->width() / 2, item->height() / 2);
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(at).toPoint());
  }
  // Sends each character as its own key click, so only plain characters can be typed this way.
  void type(const char *text) {
    for (const char *c = text; *c; ++c) QTest::keyClick(window, *c);
  }
  bool wait_screen(const char *screen) {
    return QTest::qWaitFor([&] { return state_->screen() == QLatin1String(screen); }, 15000);
  }
  void screenshot(const char *name) {
    window->grabWindow().save(QStringLiteral(RAVU_SCREENSHOT_DIR "/%1.png").arg(QLatin1String(name)));
  }

  // Neither the number, grouped or not, nor the device id in the log, on
  // standard error or in any UI text but the two that show the number.
  void expect_no_secret_leaked() {
    // The grouped form is checked as well, since the UI shows the number split into fours.
    const std::string grouped = join_digits(kCode);
    for (const auto &[what, text] : {std::pair{"log", ravu::test::read_file(log_path)}, {"stderr", ravu::test::read_file(stderr_path)}})
      for (const std::string &secret : {kCode, grouped, kDevice}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << what << " holds " << secret;
      }
    const QMetaObject *meta = state_->metaObject();
    // Starts at propertyOffset to skip inherited QObject properties, and reads only string
    // properties other than the two meant to show the number.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
      QMetaProperty p = meta->property(i);
      const QString name = QString::fromLatin1(p.name());
      if (p.metaType().id() != QMetaType::QString || name == "account_number_text" || name == "registered_number")
        continue;
      const QString value = p.read(state_).toString();
      for (const std::string &secret : {kCode, grouped, kDevice})
        EXPECT_FALSE(value.contains(QString::fromStdString(secret))) << name.toStdString() << " shows it";
    }
  }

  static inline UiState *state_ = nullptr;
  static inline UiText *text_ = nullptr;
  static inline QQmlApplicationEngine *engine_ = nullptr;  // one for the program, as in the program

  ravu::test::TempDir data;
  ravu::test::ScopedEnv env;
  std::string log_path = data.file("ravu.log");
  ravu::test::FakeBackend fake;
  std::shared_ptr<WindowAccess> access;
  QQuickWindow *window = nullptr;
  std::shared_ptr<AppState> app;
};

// The typed text holds a space and a dash, yet the request body must carry the bare 16 digits and
// the stored code must be kCode.
TEST_F(EndToEnd, LoginWithATypedNumber) {
  fake.route("/api/auth", {{"status", 200}, {"body", R"({"code":""})"}});
  click(find("WelcomeLogin"));
  ASSERT_EQ(state_->screen(), "login");
  // Clicks near the box's left edge, 8 by 28 points inside it, to put focus in the field.
  click(find("AuthInputBox", "login"), {8, 28});
  type("1234 5678-9012 3456");
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(wait_screen("workspace"));

  std::optional<nlohmann::json> request;
  // Skips the other requests the app makes until the /api/auth one is found.
  while ((request = fake.next_request()) && (*request)["path"] != "/api/auth") {
  }
  ASSERT_TRUE(request) << "no login request";
  EXPECT_EQ((*request)["method"], "POST");
  EXPECT_NE((*request)["body"].get<std::string>().find(R"("code":"1234567890123456")"), std::string::npos)
      << (*request)["body"];
  EXPECT_EQ(load_account().code, kCode);
  EXPECT_EQ(state_->page(), "dashboard");
  EXPECT_TRUE(state_->logged_in());
  EXPECT_TRUE(find("DashboardScreen"));
  screenshot("onboarding_e2e_login_dashboard");
  expect_no_secret_leaked();
}

// With both hosts down, a toast must appear within 20 s; the screen stays on login, the busy flag
// clears and no code is stored.
TEST_F(EndToEnd, LoginWithTheBackendDownLeaksNothing) {
  fake.mode("www", "down");
  fake.mode("api", "down");
  click(find("WelcomeLogin"));
  click(find("AuthInputBox", "login"), {8, 28});
  type("1234567890123456");
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state_->toast_visible(); }, 20000));
  EXPECT_EQ(state_->screen(), "login");
  EXPECT_FALSE(state_->auth_busy());
  EXPECT_EQ(load_account().code, "");
  expect_no_secret_leaked();
}

// The settings reply enables free registration. The registered number is shown grouped, and after
// SaveNumberYes the code and a billing country of "ru" are stored.
TEST_F(EndToEnd, FreeSignUp) {
  fake.route("/api/settings",
             {{"status", 200}, {"body", R"({"payment_country_enabled":false,"free_registration_enabled":true})"}});
  fake.route("/api/register_free", {{"status", 200}, {"body", R"({"code":"1234567890123456"})"}});
  click(find("WelcomeNewUser"));
  ASSERT_TRUE(wait_screen("register-success"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("RegistrationNumber"); }, 5000));
  EXPECT_EQ(find("RegistrationNumber")->property("text").toString(), "1234 5678 9012 3456");
  screenshot("onboarding_e2e_registered");
  click(find("RegistrationNext"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("SaveNumberYes"); }, 5000));
  click(find("SaveNumberYes"));
  ASSERT_TRUE(wait_screen("workspace"));
  EXPECT_FALSE(state_->save_number_open());
  EXPECT_EQ(state_->page(), "dashboard");
  EXPECT_EQ(load_account().code, kCode);
  EXPECT_EQ(load_account().billing_country, "ru");
  expect_no_secret_leaked();
}

// The same login on the xcb platform under Xvfb, as a user does it: xdotool
// moves the pointer onto the field, clicks and types. This process (already
// in its own network namespace) starts Xvfb and runs this program again on
// that display, where the case below does the work.
TEST(EndToEndUnderX, LoginTypedWithXdotool) {
  // Starts Xvfb and runs this same binary again, filtered to the inner case, with that display in
  // its environment. The outer case collects stdout until it ends or 60 s pass without a line,
  // then needs exit code 0 and gtest's OK line for the inner case.
  if (!isolation_error.empty()) GTEST_SKIP() << "no private network namespace: " << isolation_error;
  if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0)
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  ravu::test::SpawnOptions xvfb;
  xvfb.program = "/usr/bin/Xvfb";
  xvfb.args = {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x900x24"};
  xvfb.new_netns = false;
  ravu::test::ChildProcess server(xvfb);
  std::optional<std::string> display = server.read_line(std::chrono::seconds(10));
  ASSERT_TRUE(display) << server.stderr_text();

  ravu::test::SpawnOptions run;
  run.program = "/proc/self/exe";
  run.args = {"--gtest_filter=EndToEnd.XcbLoginWithXdotool"};
  run.set_env = {{"RAVU_E2E_DISPLAY", ":" + *display}, {"DISPLAY", ":" + *display}};
  run.new_netns = false;
  ravu::test::ChildProcess inner(run);
  std::string out;
  while (std::optional<std::string> line = inner.read_line(std::chrono::seconds(60))) out += *line + "\n";
  EXPECT_EQ(inner.wait_exit(std::chrono::seconds(10)), 0) << out << inner.stderr_text();
  EXPECT_NE(out.find("[       OK ] EndToEnd.XcbLoginWithXdotool"), std::string::npos) << out;
}

// xdotool, run without a shell; true when it exits with 0.
bool xdotool(const std::vector<std::string> &args) {
  ravu::test::SpawnOptions o;
  o.program = "/usr/bin/xdotool";
  o.args = args;
  o.new_netns = false;
  ravu::test::ChildProcess tool(o);
  std::optional<int> rc;
  QTest::qWaitFor([&] { return (rc = tool.wait_exit(std::chrono::milliseconds(1))).has_value(); }, 10000);
  return rc == 0;
}

// Runs only inside the child that EndToEndUnderX starts. The field's centre-left point is mapped
// to global screen coordinates for xdotool, and typing is checked against the raw input text,
// space and dash included, before Return is sent.
TEST_F(EndToEnd, XcbLoginWithXdotool) {
  if (!std::getenv("RAVU_E2E_DISPLAY")) GTEST_SKIP() << "runs on the display that EndToEndUnderX makes";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  fake.route("/api/auth", {{"status", 200}, {"body", R"({"code":"1234567890123456"})"}});
  window->setPosition(0, 0);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  state_->write_screen("login");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("AuthInputBox", "login"); }, 5000));
  QTest::qWait(100);
  const QPoint at = window->mapToGlobal(find("AuthInputBox", "login")->mapToScene({60, 28}).toPoint());
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("AuthField", "login")->hasActiveFocus(); }, 5000));
  ASSERT_TRUE(xdotool({"type", "--delay", "5", "1234 5678-9012 3456"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return access->account_number_input() == "1234 5678-9012 3456"; }, 5000))
      << access->account_number_input().toStdString();
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(wait_screen("workspace"));
  EXPECT_EQ(load_account().code, kCode);
  screenshot("onboarding_e2e_xcb_dashboard");
  expect_no_secret_leaked();
}

}  // namespace
}  // namespace ravu::desktop

// Proxy variables are cleared and the private network namespace is entered before Qt starts.
// Standard error is sent to a per-process file during the run, and afterwards the real stderr is
// restored and the captured text is written back to it.
int main(int argc, char **argv) {
  // Only the fake backend on loopback may be reached: no proxy in between,
  // and no way off the machine.
  for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
  ::setenv("no_proxy", "*", 1);
  ravu::desktop::isolation_error = ravu::test::enter_private_netns();
  // The run under Xvfb uses the xcb platform, as the program does on X11.
  ::setenv("QT_QPA_PLATFORM", std::getenv("RAVU_E2E_DISPLAY") ? "xcb" : "offscreen", 1);
  ::setenv("QT_QUICK_BACKEND", "software", 1);
  // Standard error into a file that the leak check reads afterwards.
  ravu::desktop::stderr_path = "/tmp/ravu-e2e-stderr-" + std::to_string(::getpid());
  int fd = ::open(ravu::desktop::stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Keeps a copy of the real standard error so it can be restored once the tests are done.
  int saved = ::dup(2);
  if (fd >= 0) ::dup2(fd, 2);
  ::testing::InitGoogleTest(&argc, argv);
  // Created after InitGoogleTest, which takes its own flags out of argv first.
  QGuiApplication app(argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (saved >= 0) ::dup2(saved, 2);
  // The leak checks have already run; the file is read back, removed and its contents replayed so
  // the output is not lost.
  const std::string captured = ravu::test::read_file(ravu::desktop::stderr_path);
  ::unlink(ravu::desktop::stderr_path.c_str());
  std::fputs(captured.c_str(), stderr);
  return rc;
}
