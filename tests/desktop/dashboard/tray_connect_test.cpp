// The tray's Connect / Disconnect entry reaching the connection flows: the
// real tray item on a private session bus with the real watcher, activated
// with gdbus as a tray host would; the flows on the recording core.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdlib>
#include <memory>

#include "app/window_flows.h"
#include "child_process.h"
#include "flow_fixture.h"
#include "icons/png_icon.h"
#include "tray/tray_item.h"
#include "window/placement.h"

namespace ravu::desktop {
namespace {

using test::kLink;
using test::pump_until;

// gdbus while the event loop serves the item; its output, or nothing.
std::optional<QString> gdbus(const QStringList &args) {
  QProcess p;
  p.start(QStringLiteral("gdbus"), args);
  if (!p.waitForStarted(5000)) return std::nullopt;
  if (!pump_until([&] { return p.state() == QProcess::NotRunning || p.waitForFinished(5); }, std::chrono::seconds(10)))
    return std::nullopt;
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(p.readAllStandardOutput());
}

std::optional<QString> call(const QString &dest, const QString &path, const QString &method,
                            const QStringList &args = {}) {
  QStringList all{"call", "--session", "--dest", dest, "--object-path", path, "--method", method};
  if (!args.isEmpty()) all << "--" << args;
  return gdbus(all);
}

// A session bus of our own with the watcher, both ended by their pids.
struct Bus {
  Bus() {
    ravu::test::SpawnOptions d;
    d.program = "/usr/bin/dbus-daemon";
    d.args = {"--session", "--nofork", "--print-address=1"};
    d.new_netns = false;
    daemon = std::make_unique<ravu::test::ChildProcess>(d);
    address = daemon->read_line().value_or("");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ravu::test::SpawnOptions w;
    w.program = "/usr/bin/status-notifier-watcher";
    w.new_netns = false;
    w.set_env = {{"DBUS_SESSION_BUS_ADDRESS", address}};
    watcher = std::make_unique<ravu::test::ChildProcess>(w);
  }
  std::unique_ptr<ravu::test::ChildProcess> daemon;
  std::unique_ptr<ravu::test::ChildProcess> watcher;
  std::string address;
};

class TrayConnect : public test::FlowTest {
 protected:
  static void SetUpTestSuite() { bus = new Bus; }
  static void TearDownTestSuite() {
    delete bus;
    bus = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(bus->address.empty());
    ASSERT_TRUE(pump_until(
        [] {
          return bool(call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.freedesktop.DBus.Properties.Get", {"org.kde.StatusNotifierWatcher", "ProtocolVersion"}));
        },
        std::chrono::seconds(10)));
    set_current_app(h.app);
    // As the program wires it: the bus thread posts the toggle to the UI loop.
    UiPoster post = app.poster;
    auto made = StatusNotifierTray::create(app.language, decode_tray_icons(tray_icon_pngs()),
                                           {[] {}, [post] { post(on_tray_toggle); }, [] {}});
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<StatusNotifierTray>>(made));
    tray = std::get<std::shared_ptr<StatusNotifierTray>>(made);
    app.tray = tray;
    name = tray->service_name();
  }
  void TearDown() override {
    set_current_app({});
    app.tray.reset();
  }

  bool click_toggle() { return bool(call(name, "/MenuBar", "com.canonical.dbusmenu.Event", {"3", "clicked", "<0>", "0"})); }
  QString menu() {
    return call(name, "/MenuBar", "com.canonical.dbusmenu.GetLayout", {"0", "-1", "@as []"}).value_or(QString());
  }

  static Bus *bus;
  std::shared_ptr<StatusNotifierTray> tray;
  QString name;
};

Bus *TrayConnect::bus = nullptr;

TEST_F(TrayConnect, TheEntryConnectsAndThenDisconnects) {
  for (int language : {0, 1}) {
    SCOPED_TRACE(language);
    const QString connect_label = language == 1 ? "Connect" : QString::fromUtf8("Подключиться");
    const QString disconnect_label = language == 1 ? "Disconnect" : QString::fromUtf8("Отключиться");
    h.core->requests.clear();
    app.language = language;
    tray->update(language, false);
    EXPECT_TRUE(menu().contains("'label': <'" + connect_label + "'>"));
    answer_link(std::string(kLink));
    ASSERT_TRUE(click_toggle());
    ASSERT_TRUE(pump_until([&] { return core_count("connect") == 1; }));
    EXPECT_EQ(h.state.connection_state(), "connecting");
    reply(core_index("connect"), {{"ok", true}});
    set_connection_state(app, "connected");
    EXPECT_EQ(h.state.connection_state(), "connected");
    EXPECT_TRUE(menu().contains("'label': <'" + disconnect_label + "'>")) << menu().toStdString();

    ASSERT_TRUE(click_toggle());
    ASSERT_TRUE(pump_until([&] { return core_count("disconnect") == 1; }));
    EXPECT_EQ(h.state.connection_state(), "disconnecting");
    reply(core_index("disconnect"), nullptr);
    set_connection_state(app, "disconnected");
    settle();
    EXPECT_TRUE(menu().contains("'label': <'" + connect_label + "'>"));
  }
  EXPECT_EQ(h.api->count("disconnect_offline"), 2);
}

TEST_F(TrayConnect, LoggedOutItPresentsTheWindowAndSendsNothing) {
  app.account.code.clear();
  ASSERT_TRUE(click_toggle());
  ASSERT_TRUE(pump_until([&] { return !h.window->ops.empty(); }));
  EXPECT_EQ(h.window->ops.front(), "show");
  settle();
  EXPECT_TRUE(h.core->requests.empty());
  EXPECT_TRUE(h.api->calls().empty());
  EXPECT_EQ(h.state.connection_state(), "disconnected");
}

}  // namespace
}  // namespace ravu::desktop
