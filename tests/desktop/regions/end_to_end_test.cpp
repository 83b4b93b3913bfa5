// The whole path in one process: the real backend client against the fake
// backend lists the regions, the main window shows them, a click selects one.
#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include "api/api_client.h"
#include "app/app_state.h"
#include "app/backend_port.h"
#include "app/flows.h"
#include "app/ui_callbacks.h"
#include "app/ui_poster.h"
#include "event_pump.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "fake_ports.h"
#include "scoped_env.h"
#include "store/account.h"
#include "ui/ui_globals_qml.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"
#include "window/main_window.h"

Q_IMPORT_QML_PLUGIN(RavuConnectPlugin)

namespace ravu::desktop {
namespace {

using nlohmann::json;

// Twelve regions whose ids include two beyond 32 bits, 2147483648 and 4294967301, so the full
// 64-bit id must survive every step from the JSON body to the rows and to the click in QML; only
// the last one, i == 11, is premium.
json twelve_regions() {
  json list = json::array();
  const std::int64_t ids[] = {1, 2, 3, 2147483648, 4294967301, 6, 7, 8, 9, 10, 11, 12};
  for (int i = 0; i < 12; ++i)
    list.push_back({{"id", ids[i]},
                    {"name", "Регион " + std::to_string(i)},
                    {"city", "Город"},
                    {"icon", "R"},
                    {"is_premium", i == 11},
                    {"sort_order", i}});
  return list;
}

// The first item named `name` (and passing `accept`) in the visual tree
// under `root`: delegates are children of their view's item, not QObjects of it.
template <class Accept>
QQuickItem *find_item(QQuickItem *root, const QString &name, Accept accept) {
  // Depth first, a parent before its children, so the first match in tree order is the one
  // returned.
  if (root->objectName() == name && accept(root)) return root;
  for (QQuickItem *child : root->childItems())
    if (QQuickItem *found = find_item(child, name, accept)) return found;
  return nullptr;
}

QQuickItem *find_item(QQuickItem *root, const QString &name) {
  return find_item(root, name, [](QQuickItem *) { return true; });
}

// The server row whose record has `id`.
QQuickItem *row_body_of(QQuickWindow *window, qint64 id) {
  // Reads each row body's "item" property as a RegionRow and compares the whole 64-bit id, so two
  // ids that share their low bits cannot be confused.
  return find_item(window->contentItem(), QStringLiteral("ServerRowBody"),
                   [id](QQuickItem *body) { return body->property("item").value<RegionRow>().id == id; });
}

TEST(RegionsEndToEnd, ARealClientListsTheRegionsAndAClickSelectsOne) {
  ravu::test::FakeBackend fake;
  ravu::test::TempDir data;
  test::ScopedEnv env;
  env.set("APPDATA", data.path().c_str());
  env.set("LOCALAPPDATA", data.file("cache").c_str());
  // The fake answers the regions request with the twelve-region body.
  fake.route("/api/countries", {{"status", 200}, {"body", twelve_regions().dump()}});

  ApiClientOptions options;
  options.endpoints = {fake.www_base(), fake.api_base(), "127.0.0.2", "127.0.0.3"};
  options.fallback_file = data.file("backend.json");
  options.agent.ca_file = fake.ca_file();
  // Every system lookup returns no addresses and an error, so no address for the client can come
  // from the machine's name service.
  options.system_resolver = [](const std::string &, int, std::chrono::milliseconds) {
    return ResolveAnswer{{}, "no name service here"};
  };
  auto client = std::make_shared<ApiClient>(options, std::make_shared<ResolverCache>());

  // The software renderer lets the window draw with no GPU; Qt takes this setting only before a
  // window is made.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // Static so the pointers handed to register_ui_globals stay valid after this test returns.
  static UiState state;
  static UiText text;
  register_ui_globals(&state, &text);
  QQmlApplicationEngine engine;
  MainWindowResult made = create_main_window(engine);
  ASSERT_TRUE(made.window) << made.error.toStdString();
  QQuickWindow *window = made.window->window();
  window->show();

  AppParts parts;
  parts.ui_state = &state;
  parts.ui_text = &text;
  parts.window = made.window;
  // The app talks to the real client through ApiClientPort, while the core and the clock are
  // fakes.
  parts.api = std::make_shared<ApiClientPort>(client);
  parts.core = std::make_shared<test::FakeCore>();
  parts.clock = std::make_shared<test::FakeClock>();
  parts.poster = qt_ui_poster();
  auto app = std::make_shared<AppState>(std::move(parts));
  register_ui_callbacks(text, state, made.window, app);
  // A logged-in account on the regions page; load_countries sends this code as the query parameter
  // checked below.
  app->account.code = "1234123412341234";
  app->account.device_id = "device-e2e";
  state.write_logged_in(true);
  state.write_screen("workspace");
  state.write_page("regions");

  load_countries(*app);
  // The answer arrives through the Qt poster, so the event loop has to run until the rows show up.
  ASSERT_TRUE(test::pump_until([&] { return state.region_rows().count() == 12; }, std::chrono::seconds(15)));
  auto request = fake.next_request();
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["path"], "/api/countries?code=1234123412341234");
  const auto &rows = state.region_rows().rows();
  // Premium rows go last and only the final region is premium, so indexes 3 and 4 still hold the
  // two large ids.
  EXPECT_EQ(rows[3].id, 2147483648);
  EXPECT_EQ(rows[4].id, 4294967301);

  QQuickItem *body = nullptr;
  // Waits until the delegate for 4294967301 exists in the visual tree.
  ASSERT_TRUE(test::pump_until([&] { return (body = row_body_of(window, 4294967301)) != nullptr; }));
  QTest::qWaitForWindowExposed(window);
  // The list column places its rows when the window is next drawn: the fifth
  // row's body lies 81 + 102 + 3 x 69 below the page's top once it has.
  auto centre_of = [&] { return body->mapToScene(QPointF(body->width() / 2, body->height() / 2)); };
  // Measuring from the regions page's own top keeps the check true wherever the page sits in the
  // window.
  const QPointF page_top = find_item(window->contentItem(), QStringLiteral("RegionsScreen"))->mapToScene(QPointF(0, 0));
  // This is an exact comparison, so the loop waits until layout has placed the row and the click
  // lands on the fifth row, not on where it stood before layout.
  ASSERT_TRUE(test::pump_until([&] { return centre_of().y() - page_top.y() == 81 + 102 + 3 * 69 + 34.5; }));
  const QPointF centre = centre_of();
  // The centre is in window coordinates and is rounded to whole pixels for the click.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());

  // These checks run right after the click with no pumping, so the selection and the page switch
  // happen synchronously.
  EXPECT_EQ(state.page(), "dashboard");
  // load_account reads the saved choice back from the files under the directories set above.
  ASSERT_TRUE(load_account().selected_country);
  EXPECT_EQ(load_account().selected_country->id, 4294967301);
  EXPECT_EQ(state.selected_region_id(), 4294967301);
  ASSERT_TRUE(test::pump_until([&] {
    QQuickItem *dashboard = find_item(window->contentItem(), QStringLiteral("DashboardScreen"));
    return dashboard && dashboard->isVisible();
  }));
  // Once the dashboard shows, the regions page is gone from the tree rather than merely hidden.
  EXPECT_EQ(find_item(window->contentItem(), QStringLiteral("RegionsScreen")), nullptr);
  // Deletes the window while the app and the client above still exist.
  qDeleteAll(engine.rootObjects());
}

}  // namespace
}  // namespace ravu::desktop
