// The tray item on a private session bus with the real watcher, read back
// with gdbus as a tray host would.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdlib>

#include "child_process.h"
#include "icons/png_icon.h"
#include "tray/tray_item.h"
#include "window/placement.h"

using namespace ravu::desktop;

namespace {

// Holds the session bus daemon and the status-notifier watcher, both started once for the whole
// suite, plus the address the daemon printed; deleting it destroys both child handles.
struct Bus {
  std::unique_ptr<ravu::test::ChildProcess> daemon;
  std::unique_ptr<ravu::test::ChildProcess> watcher;
  std::string address;
};

// Created in SetUpTestSuite and deleted in TearDownTestSuite; every test reaches the bus address
// through it.
Bus *g_bus = nullptr;

// Processes events for at least ms milliseconds, in slices of up to 5 ms, so the tray item living
// in this process can answer D-Bus calls while the test waits; a plain sleep would leave them
// unanswered.
void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs gdbus while the event loop serves the item; its output, or nothing on failure.
std::optional<QString> gdbus(const QStringList &args) {
  // gdbus talks to objects served by this very process, so the loop alternates event processing
  // with 5 ms waits; blocking in waitForFinished alone would stall the reply gdbus is waiting for,
  // until the 10 s limit.
  QProcess p;
  p.start(QStringLiteral("gdbus"), args);
  if (!p.waitForStarted(5000)) return std::nullopt;
  QElapsedTimer t;
  t.start();
  while (p.state() != QProcess::NotRunning && t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    p.waitForFinished(5);
  }
  // A crash or nonzero exit prints the command line and gdbus's stderr, then yields nullopt, which
  // tests read as a refused call (ContextMenu below).
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "gdbus %s: %s\n", qPrintable(args.join(' ')), p.readAllStandardError().constData());
    return std::nullopt;
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

std::optional<QString> call(const QString &dest, const QString &path, const QString &method,
                            const QStringList &args = {}) {
  // Builds "gdbus call --session --dest … --object-path … --method …", with the method's own
  // arguments after a "--".
  QStringList all{"call", "--session", "--dest", dest, "--object-path", path, "--method", method};
  if (!args.isEmpty()) all << "--" << args;  // arguments such as -1 are not options
  return gdbus(all);
}

// The bytes of the first byte list after `from` in gdbus output (only the
// first list of a kind carries the "byte" tag).
std::vector<std::uint8_t> byte_list(const QString &text, const QString &from) {
  // Example: with from "(24, 24, " the list opened by the first '[' after it, such as "[byte 0x00,
  // 0xff]", gives {0x00, 0xff}. Each entry is read as hex, the "byte " tag is dropped where
  // present, and an absent from gives an empty vector.
  std::vector<std::uint8_t> out;
  int at = text.indexOf(from);
  if (at < 0) return out;
  int open = text.indexOf('[', at), close = text.indexOf(']', open);
  QString list = text.mid(open + 1, close - open - 1);
  if (list.startsWith("byte ")) list.remove(0, 5);
  for (const QString &b : list.split(", ")) out.push_back(uint8_t(b.toUInt(nullptr, 16)));
  return out;
}

// The bus and watcher are shared by all tests, but each test gets a fresh tray item from SetUp,
// whose callbacks only count activations, toggles and quits.
class Tray : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_bus = new Bus;
    ravu::test::SpawnOptions d;
    d.program = "/usr/bin/dbus-daemon";
    // With --print-address=1 the daemon writes its address as the first line on stdout, which
    // read_line takes.
    d.args = {"--session", "--nofork", "--print-address=1"};
    d.new_netns = false;
    g_bus->daemon = std::make_unique<ravu::test::ChildProcess>(d);
    // If the daemon prints nothing, the address stays empty and every SetUp then fails its first
    // assertion.
    g_bus->address = g_bus->daemon->read_line().value_or("");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", g_bus->address.c_str(), 1);
    ravu::test::SpawnOptions w;
    w.program = "/usr/bin/status-notifier-watcher";
    w.new_netns = false;
    w.set_env = {{"DBUS_SESSION_BUS_ADDRESS", g_bus->address}};
    g_bus->watcher = std::make_unique<ravu::test::ChildProcess>(w);
  }
  static void TearDownTestSuite() {
    delete g_bus;
    g_bus = nullptr;
  }

  // Waits up to 10 s, in 50 ms steps, for the watcher to answer, then creates the item with id 0
  // and the three decoded icons; the callbacks are passed as activate, toggle, quit.
  void SetUp() override {
    ASSERT_FALSE(g_bus->address.empty());
    QElapsedTimer t;
    t.start();
    // The watcher owns its name a moment before its object answers.
    while (!call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                 {"org.kde.StatusNotifierWatcher", "ProtocolVersion"}) &&
           t.elapsed() < 10000)
      spin(50);
    ASSERT_TRUE(tray_watcher_present());
    auto made = StatusNotifierTray::create(0, decode_tray_icons(tray_icon_pngs()),
                                           {[this] { ++activations; }, [this] { ++toggles; }, [this] { ++quits; }});
    // create yields either the tray or an error message, which is printed when the tray is
    // missing.
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<StatusNotifierTray>>(made)) << std::get<std::string>(made);
    tray = std::get<std::shared_ptr<StatusNotifierTray>>(made);
    name = tray->service_name();
  }

  std::optional<QString> layout() {
    // Parent 0 and depth -1 ask for the whole menu tree; "@as []" is an empty string array, so no
    // property filter applies.
    return call(name, "/MenuBar", "com.canonical.dbusmenu.GetLayout", {"0", "-1", "@as []"});
  }

  std::shared_ptr<StatusNotifierTray> tray;
  QString name;
  int activations = 0, toggles = 0, quits = 0;
};

TEST_F(Tray, RegistersWithTheWatcher) {
  EXPECT_EQ(name, QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid()));
  auto items = call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                    {"org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->contains(name)) << items->toStdString();
  auto introspection = gdbus({"introspect", "--session", "--dest", name, "--object-path", "/StatusNotifierItem"});
  ASSERT_TRUE(introspection);
  EXPECT_TRUE(introspection->contains("interface org.kde.StatusNotifierItem"));
}

TEST_F(Tray, ItemProperties) {
  auto all = call(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.GetAll", {"org.kde.StatusNotifierItem"});
  ASSERT_TRUE(all);
  const std::string text = all->toStdString();
  for (const char *part : {"'Id': <'ravu-connect'>", "'Category': <'ApplicationStatus'>", "'Status': <'Active'>",
                           "'Title': <'Ravu Connect'>", "'WindowId': <0>", "'Menu': <objectpath '/MenuBar'>",
                           "'ToolTip': <('', @a(iiay) [], 'Ravu Connect', 'Отключено')>"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  // Three pixmaps, 24, 32 and 48, each ARGB in network byte order.
  const std::vector<TrayPixmap> icons = decode_tray_icons(tray_icon_pngs());
  ASSERT_EQ(icons.size(), 3u);
  for (const TrayPixmap &icon : icons) {
    // Each pixmap's width and height both equal icon.width, so the 24 px icon shows up as "(24,
    // 24, " followed by its byte list.
    const QString head = QStringLiteral("(%1, %1, ").arg(icon.width);
    EXPECT_TRUE(all->contains(head)) << icon.width;
    EXPECT_EQ(byte_list(*all, head), icon.argb) << icon.width;
  }
  // The middle of the icon is the opaque dark surface: alpha comes first.
  const TrayPixmap &small = icons[0];
  // centre = 4 × (12 × 24 + 2) = 1160, the first byte of the pixel at row 12, column 2 of the
  // 24-wide icon; with bytes in A, R, G, B order, +1 is red and +3 is blue.
  const std::size_t corner = 0, centre = 4 * (12 * 24 + 2);
  EXPECT_EQ(small.argb[corner], 0x00);
  EXPECT_EQ(small.argb[centre], 0xff);
  EXPECT_EQ(small.argb[centre + 1], 0x1f);
  EXPECT_EQ(small.argb[centre + 3], 0x25);
}

TEST_F(Tray, MenuInBothLanguagesAndStates) {
  auto ru = layout();
  ASSERT_TRUE(ru);
  for (const char *part : {"'label': <'Статус — Отключено'>", "'label': <'Подключиться'>",
                           "'label': <'Открыть Ravu Connect'>", "'label': <'Выйти'>", "'enabled': <false>"})
    EXPECT_TRUE(ru->contains(QString::fromUtf8(part))) << part << "\n" << ru->toStdString();
  EXPECT_EQ(ru->count("'type': <'separator'>"), 2);
  // Checks that the dash reaches the bus as a real UTF-8 character.
  EXPECT_TRUE(ru->contains(QString::fromUtf8("\u2014")));
  // update(1, …) yields English labels, while the 0 given to create and the 7 below both give
  // Russian ones; the second argument chooses between the Disconnect and Connect entries.
  tray->update(1, true);
  auto en = layout();
  ASSERT_TRUE(en);
  for (const char *part : {"'label': <'Status — Connected'>", "'label': <'Disconnect'>",
                           "'label': <'Open Ravu Connect'>", "'label': <'Quit'>"})
    EXPECT_TRUE(en->contains(QString::fromUtf8(part))) << part << "\n" << en->toStdString();
  auto tip = call(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                  {"org.kde.StatusNotifierItem", "ToolTip"});
  ASSERT_TRUE(tip);
  EXPECT_TRUE(tip->contains("'Connected'"));
  // Any state but "connected" shows the connect entry.
  tray->update(1, false);
  auto off = layout();
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->contains("'label': <'Connect'>"));
  EXPECT_TRUE(off->contains(QString::fromUtf8("Status — Disconnected")));
  tray->update(7, false);
  EXPECT_TRUE(layout()->contains(QString::fromUtf8("Подключиться")));
}

// Event takes an item id, an event name, a data variant and a timestamp. Ids 3, 4 and 6 map to
// toggle, open and quit; a click on id 1 and a hover on 3 change no counter.
TEST_F(Tray, ActivationsOnlyReachTheirActions) {
  const QString menu = "/MenuBar", item = "/StatusNotifierItem";
  ASSERT_TRUE(call(name, menu, "com.canonical.dbusmenu.Event", {"3", "clicked", "<0>", "0"}));
  EXPECT_EQ(toggles, 1);
  ASSERT_TRUE(call(name, menu, "com.canonical.dbusmenu.Event", {"4", "clicked", "<0>", "0"}));
  EXPECT_EQ(activations, 1);
  ASSERT_TRUE(call(name, menu, "com.canonical.dbusmenu.Event", {"1", "clicked", "<0>", "0"}));
  ASSERT_TRUE(call(name, menu, "com.canonical.dbusmenu.Event", {"3", "hovered", "<0>", "0"}));
  EXPECT_EQ(toggles, 1);
  ASSERT_TRUE(call(name, item, "org.kde.StatusNotifierItem.Activate", {"0", "0"}));
  EXPECT_EQ(activations, 2);
  // SecondaryActivate and Scroll must succeed without touching any counter, while ContextMenu must
  // fail, which makes gdbus exit nonzero.
  ASSERT_TRUE(call(name, item, "org.kde.StatusNotifierItem.SecondaryActivate", {"0", "0"}));
  ASSERT_TRUE(call(name, item, "org.kde.StatusNotifierItem.Scroll", {"1", "vertical"}));
  EXPECT_FALSE(call(name, item, "org.kde.StatusNotifierItem.ContextMenu", {"0", "0"})) << "refused";
  EXPECT_EQ(activations, 2);
  EXPECT_EQ(quits, 0);
  ASSERT_TRUE(call(name, menu, "com.canonical.dbusmenu.Event", {"6", "clicked", "<0>", "0"}));
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(toggles, 1);
}

}  // namespace
