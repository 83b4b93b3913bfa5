// The application picker: scans, merging, icons, the filter, hidden rules,
// ticks, and the failed scan.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/navigation.h"
#include "linux/log.h"
#include "routing_flows_support.h"
#include "temp_dir.h"

namespace ravu::desktop {
namespace {

using test::RoutingHarness;
using Strings = std::vector<std::string>;
using nlohmann::json;
using namespace std::chrono_literals;

// A 2 x 1 PNG: one pixel of the given straight RGBA, one transparent.
std::string png_data_url(QRgb first) {
  // Format_ARGB32 stores straight, unpremultiplied colours, so pixel 0 keeps exactly the given
  // RGBA. The PNG bytes are base64-encoded into a data URL, the form the icon field carries.
  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, first);
  image.setPixel(1, 0, qRgba(0, 0, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return "data:image/png;base64," + bytes.toBase64().toStdString();
}

// One entry as a scan reply lists it. An empty icon means the entry has none.
json app(const std::string &name, const std::string &path, const std::string &icon = "") {
  return {{"name", name}, {"exe_path", path}, {"icon", icon}};
}

// Wraps entries in the {"apps": [...]} object that both scan_apps and scan_running replies carry.
json list(std::vector<json> apps) { return {{"apps", apps}}; }

struct PickerHarness : RoutingHarness {
  // The picker lives on the routing page's "apps" tab, so every picker harness starts there.
  PickerHarness() { switch_routing_tab(*this->app, "apps"); }

  // The completion of the last request of `method`.
  void reply(const std::string &method, const json &result, const std::string &error = "") {
    // Walks from the newest request, so a method sent more than once answers its latest request.
    // An empty error passed to done means success.
    for (auto it = core->requests.rbegin(); it != core->requests.rend(); ++it)
      if (it->method == method) return it->done(result, error);
    ADD_FAILURE() << "no " << method << " request";
  }
  // Opens the picker and answers both scans in order. scan_running is only requested after the
  // installed scan has succeeded, so it must be answered second.
  void open_with(const json &installed, const json &running = list({})) {
    start_app_scan(*app, true);
    reply("scan_apps", installed);
    reply("scan_running", running);
  }
  // Names in the app_choices model's row order, after the filter and rule hiding are applied.
  Strings names() const {
    Strings out;
    for (const auto &r : state.app_choices().rows()) out.push_back(r.name.toStdString());
    return out;
  }
};

// A second opening while a scan runs sends nothing new. Once the installed list arrives, the
// running scan follows. After closing (false), a later opening reuses the list with no new
// scan_apps.
TEST(AppScan, OpeningScansOnceThenReusesTheList) {
  PickerHarness h;
  start_app_scan(*h.app, true);
  EXPECT_TRUE(h.state.apps_scanning());
  start_app_scan(*h.app, true);  // a second opening while the scan runs
  EXPECT_EQ(h.methods(), Strings{"scan_apps"});
  h.reply("scan_apps", list({app("Beta", "/b"), app("alpha", "/a")}));
  EXPECT_FALSE(h.state.apps_scanning());
  EXPECT_TRUE(h.app->apps_scanned);
  EXPECT_EQ(h.names(), (Strings{"Beta", "alpha"})) << "the core's order is kept";
  EXPECT_EQ(h.methods(), (Strings{"scan_apps", "scan_running"}));

  start_app_scan(*h.app, false);
  start_app_scan(*h.app, true);
  EXPECT_EQ(h.sent("scan_apps"), 1);
  EXPECT_EQ(h.names(), (Strings{"Beta", "alpha"}));
}

// Running entries merge by case-folded path: "/OPT/zed" matches "/opt/Zed" and adds nothing. An
// empty path is skipped, and a second "/a" keeps the first name. The merge re-sorts rows by name
// ignoring case. app_row_keys keep the first path's spelling.
TEST(AppScan, RunningAppsMergeByCaseFoldedPathAndResort) {
  PickerHarness h;
  h.open_with(list({app("Zed", "/opt/Zed"), app("beta", "/b")}),
              list({app("zed again", "/OPT/zed"), app("Alpha", "/a"), app("nameless path", ""), app("Gamma", "/a")}));
  EXPECT_EQ(h.names(), (Strings{"Alpha", "beta", "Zed"}));
  EXPECT_EQ(h.app->app_row_keys, (Strings{"/a", "/b", "/opt/Zed"}));
}

// When every running path is already listed, or the running scan fails, there is no model reset
// and no spinner signal. The rows stay as they were.
TEST(AppScan, RunningReplyThatAddsNothingTouchesNothing) {
  PickerHarness h;
  start_app_scan(*h.app, true);
  h.reply("scan_apps", list({app("A", "/a")}));
  QSignalSpy resets(&h.state.app_choices(), &QAbstractItemModel::modelReset);
  QSignalSpy scanning(&h.state, &UiState::apps_scanningChanged);
  h.reply("scan_running", list({app("A too", "/A")}));
  h.reply("scan_running", json::object(), "ядро остановлено");
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(scanning.count(), 0);
  EXPECT_EQ(h.names(), Strings{"A"});
}

// A non-object entry and fields of the wrong type still become rows, with empty fields. An empty
// name gives an empty letter.
TEST(AppScan, MalformedEntriesBecomeEmptyApplications) {
  PickerHarness h;
  h.open_with(json{{"apps", {1, app("", "/e"), {{"name", 5}, {"exe_path", "/n"}}}}});
  ASSERT_EQ(h.state.app_choices().rows().size(), 3);
  EXPECT_EQ(h.state.app_choices().rows()[0].exe_path, "");
  EXPECT_EQ(h.state.app_choices().rows()[1].letter, "");
  EXPECT_EQ(h.state.app_choices().rows()[2].name, "");
}

// Icons are cached per path: the SVG is not used, so red, the first icon of "/p" that decodes,
// serves all three "/p" rows. Bad base64 and a non-base64 URL show the upper-cased first letter.
// After decoding, scanned_apps keeps no icon strings.
TEST(AppIcons, FirstDecodableIconPerPathWinsOthersShowTheLetter) {
  PickerHarness h;
  const std::string red = png_data_url(qRgba(255, 0, 0, 255));
  const std::string blue = png_data_url(qRgba(0, 0, 255, 255));
  std::string wrapped = red;
  // Both offsets lie past the 22-byte "data:image/png;base64," prefix, so the CR, LF and '=' land
  // inside the payload.
  wrapped.insert(40, "\r\n==");
  wrapped.insert(60, "\n");
  h.open_with(list({app("svg", "/p", "data:image/svg+xml;base64,PHN2Zz48L3N2Zz4="), app("red", "/p", red),
                    app("blue", "/p", blue), app("bad", "/q", "data:image/png;base64,@@@@"),
                    app("plain", "/r", "data:image/png,xyz"), app("wrapped", "/w", wrapped),
                    app("ärger", "/s")}));
  const auto &rows = h.state.app_choices().rows();
  ASSERT_EQ(rows.size(), 7);
  for (int i : {0, 1, 2}) {
    EXPECT_TRUE(rows[i].has_icon) << i;
    EXPECT_EQ(rows[i].icon.pixelColor(0, 0), QColor(255, 0, 0)) << i;
  }
  EXPECT_FALSE(rows[3].has_icon);
  EXPECT_EQ(rows[3].letter, "B");
  EXPECT_FALSE(rows[4].has_icon);
  EXPECT_TRUE(rows[5].has_icon) << "\"=\", CR and LF are skipped";
  EXPECT_EQ(rows[6].letter, "Ä");
  for (const AppItem &item : h.app->scanned_apps) EXPECT_EQ(item.icon, "") << item.name;
}

// Cached bytes are RGBA premultiplied as (c*a+127)/255. Red gives 200*128+127 = 25727, and
// 25727/255 = 100. Green gives 50, blue 26, and alpha stays 128. The row image uses
// RGBA8888_Premultiplied, so its first byte is that 100.
TEST(AppIcons, PixelsArePremultipliedWithRounding) {
  PickerHarness h;
  h.open_with(list({app("half", "/h", png_data_url(qRgba(200, 100, 51, 128)))}));
  const IconBitmap &bitmap = h.app->app_icon_cache.at("/h");
  ASSERT_EQ(bitmap.width, 2u);
  // (c * a + 127) / 255
  EXPECT_EQ(bitmap.pixels[0], (200 * 128 + 127) / 255);
  EXPECT_EQ(bitmap.pixels[1], (100 * 128 + 127) / 255);
  EXPECT_EQ(bitmap.pixels[2], (51 * 128 + 127) / 255);
  EXPECT_EQ(bitmap.pixels[3], 128);
  const QImage &icon = h.state.app_choices().rows()[0].icon;
  EXPECT_EQ(icon.format(), QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(icon.constBits()[0], 100);
}

// The search is lower-cased, with non-ASCII letters folded too, so "Ä" matches both Ärger rows. It
// is not trimmed: " " matches only the name containing a space. An empty search shows all rows.
TEST(AppFilter, UntrimmedAndLowerCased) {
  PickerHarness h;
  h.open_with(list({app("Ärger", "/1"), app("ärger app", "/2"), app("Zed", "/3")}));
  set_routing_search(*h.app, "Ä");
  EXPECT_EQ(h.names(), (Strings{"Ärger", "ärger app"}));
  set_routing_search(*h.app, " ");
  EXPECT_EQ(h.names(), Strings{"ärger app"});
  set_routing_search(*h.app, "");
  EXPECT_EQ(h.names().size(), 3u);
}

// Adding the ticked app stores its name and path as a rule and shows the success toast. It also
// closes the panel, clears the ticks and hides the app from the picker. The rule reaches app_rules
// and the saved routing JSON.
TEST(AppRules, AddedAppIsHiddenAndOfferedAgainAfterRemoval) {
  PickerHarness h;
  h.open_with(list({app("Fire", "/usr/bin/Firefox"), app("Term", "/usr/bin/term")}));
  toggle_app_choice(*h.app, 0);
  add_rule(*h.app);
  EXPECT_EQ(h.app->routing.apps, (std::vector<RoutingApp>{{"Fire", "/usr/bin/Firefox"}}));
  EXPECT_EQ(h.toasts.shown, Strings{"Приложение успешно добавлено в список!"});
  EXPECT_FALSE(h.state.add_panel_open());
  EXPECT_TRUE(h.app->chosen_app_paths.empty());
  EXPECT_EQ(h.names(), Strings{"Term"});
  EXPECT_EQ(h.keys(h.state.app_rules()), Strings{"/usr/bin/Firefox"});
  EXPECT_NE(h.routing_json().find("\"exe_path\": \"/usr/bin/Firefox\""), std::string::npos);

  // A rule path that differs only in ASCII case still hides the app. Removing that rule offers the
  // app in the picker again.
  h.app->routing.apps = {{"Fire", "/USR/BIN/FIREFOX"}};
  routing_texts_ui(*h.app);
  EXPECT_EQ(h.names(), Strings{"Term"}) << "ASCII case is ignored";
  ask_remove_rule(*h.app, true, "/USR/BIN/FIREFOX");
  confirm_remove_rule(*h.app);
  EXPECT_EQ(h.names(), (Strings{"Fire", "Term"}));
}

// With nothing ticked, add_rule keeps the panel open and shows no toast. With a tick for a path no
// longer scanned, it adds nothing and shows no toast, yet closes the panel.
TEST(AppRules, NothingChosenDoesNothingAndGoneAppsAreDropped) {
  PickerHarness h;
  h.open_with(list({app("Fire", "/f")}));
  add_rule(*h.app);
  EXPECT_TRUE(h.state.add_panel_open());
  EXPECT_TRUE(h.toasts.shown.empty());
  h.app->chosen_app_paths = {"/gone"};
  add_rule(*h.app);
  EXPECT_TRUE(h.app->routing.apps.empty());
  EXPECT_TRUE(h.toasts.shown.empty());
  EXPECT_FALSE(h.state.add_panel_open());
}

// A toggle emits one dataChanged for its own row and no reset. Indices -1, 3 and 1000 are ignored,
// so after two real toggles the count stays 2.
TEST(AppChoice, ToggleIsOneRowChangeAndTwiceRestores) {
  PickerHarness h;
  h.open_with(list({app("a", "/a"), app("b", "/b"), app("c", "/c")}));
  QSignalSpy changed(&h.state.app_choices(), &QAbstractItemModel::dataChanged);
  QSignalSpy resets(&h.state.app_choices(), &QAbstractItemModel::modelReset);
  toggle_app_choice(*h.app, 1);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  EXPECT_TRUE(h.state.app_choices().rows()[1].chosen);
  EXPECT_FALSE(h.state.app_choices().rows()[0].chosen);
  EXPECT_EQ(h.app->chosen_app_paths, (std::set<std::string>{"/b"}));
  toggle_app_choice(*h.app, 1);
  EXPECT_FALSE(h.state.app_choices().rows()[1].chosen);
  EXPECT_TRUE(h.app->chosen_app_paths.empty());
  for (int bad : {-1, 3, 1000}) toggle_app_choice(*h.app, bad);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(resets.count(), 0);
}

// Closing the picker, switching to the sites tab or leaving the page each clear the ticks, the
// search text and the add panel.
TEST(AppChoice, ClosingSwitchingOrLeavingEmptiesTheChoicesAndTheEntry) {
  using Leave = void (*)(RoutingHarness &);
  const Leave ways[] = {
      [](RoutingHarness &h) { start_app_scan(*h.app, false); },
      [](RoutingHarness &h) { switch_routing_tab(*h.app, "sites"); },
      [](RoutingHarness &h) { navigate_page(*h.app, "settings"); },
  };
  for (Leave leave : ways) {
    PickerHarness h;
    h.open_with(list({app("a", "/a")}));
    toggle_app_choice(*h.app, 0);
    set_routing_search(*h.app, "a");
    leave(h);
    EXPECT_TRUE(h.app->chosen_app_paths.empty());
    EXPECT_EQ(h.state.routing_search(), "");
    EXPECT_FALSE(h.state.add_panel_open());
  }
}

// Opening the routing page shows the page and the stored mode. It sends a single prewarm_apps with
// null params and no scan.
TEST(AppChoice, OpeningThePageAsksTheCoreToPrewarm) {
  RoutingHarness h;
  h.state.write_page("settings");
  h.app->routing.mode = "selected";
  open_routing_page(*h.app);
  EXPECT_EQ(h.state.page(), "routing");
  EXPECT_EQ(h.state.routing_mode(), "selected");
  EXPECT_EQ(h.methods(), Strings{"prewarm_apps"});
  EXPECT_TRUE(h.core->requests[0].params.is_null());
}

// In the background the second trim lets go of the list and its icons; the
// picker asks the core again when it opens next.
TEST(AppScan, TheSecondBackgroundTrimDropsTheListAndTheIcons) {
  // The picker is closed first. Only "a" has an icon, so the cache holds one entry. At 5 s in the
  // background the first trim keeps both. At 305 s the second trim releases the core cache and
  // empties the list, the icons and the rows.
  PickerHarness h;
  h.open_with(list({app("a", "/a", png_data_url(qRgba(1, 2, 3, 255))), app("b", "/b")}));
  start_app_scan(*h.app, false);
  h.window->background = true;
  minimize_window(*h.app);
  h.clock->advance(5s);
  EXPECT_EQ(h.app->scanned_apps.size(), 2u) << "the first trim keeps the list";
  EXPECT_EQ(h.app->app_icon_cache.size(), 1u);
  h.clock->advance(300s);
  EXPECT_EQ(h.sent("release_apps_cache"), 1);
  EXPECT_TRUE(h.app->scanned_apps.empty());
  EXPECT_TRUE(h.app->app_icon_cache.empty());
  EXPECT_TRUE(h.names().empty());

  h.window->background = false;
  h.clock->advance(10s);
  ASSERT_FALSE(h.app->hidden);
  start_app_scan(*h.app, true);
  EXPECT_EQ(h.sent("scan_apps"), 2);
  EXPECT_TRUE(h.state.apps_scanning());
}

// The add panel stays open on the applications tab while the window is in
// the tray: the trim takes the list, keeps what was ticked, and the restored
// window scans again with its spinner. The ticked application is added,
// before that scan answers or after, whether the scan still finds it, no
// longer finds it, or finds its path only in other case (another path to the
// ticks, which compare exactly: its own row beside the ticked one).
TEST(AppScan, AnOpenPickerScansAgainOnRestoreAndKeepsItsChoices) {
  // A reply of nothing means "Add" is pressed before the scan answers. `names` are the rows
  // expected after the reply, and ticked_row is the row expected ticked (-1 when unchecked).
  const struct {
    const char *what;
    std::optional<json> reply;  // none: "Add" before the scan answers
    Strings names;
    int ticked_row;
  } cases[] = {
      {"before the reply", std::nullopt, {}, -1},
      {"found again", list({app("a", "/a"), app("b", "/b"), app("c", "/c")}), {"a", "b", "c"}, 1},
      {"no longer found", list({app("a", "/a"), app("c", "/c")}), {"a", "b", "c"}, 1},
      {"found in other case", list({app("a", "/a"), app("B", "/B"), app("c", "/c")}), {"a", "B", "b", "c"}, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PickerHarness h;
    h.open_with(list({app("a", "/a"), app("b", "/b", png_data_url(qRgba(1, 2, 3, 255))), app("c", "/c")}));
    toggle_app_choice(*h.app, 1);
    h.window->background = true;
    minimize_window(*h.app);
    h.clock->advance(305s);
    ASSERT_EQ(h.sent("release_apps_cache"), 1);
    EXPECT_TRUE(h.app->app_icon_cache.empty());
    // The trim drops every unticked row but keeps the ticked "b" visible.
    EXPECT_EQ(h.names(), Strings{"b"}) << "the ticked row stays in sight";

    h.window->background = false;
    h.clock->advance(10s);
    ASSERT_FALSE(h.app->hidden);
    EXPECT_EQ(h.sent("scan_apps"), 2) << "the open picker scans again";
    EXPECT_TRUE(h.state.apps_scanning());
    if (c.reply) {
      h.reply("scan_apps", *c.reply);
      EXPECT_FALSE(h.state.apps_scanning());
      EXPECT_EQ(h.names(), c.names);
      const auto &rows = h.state.app_choices().rows();
      // Only the row whose path equals the ticked "/b" exactly is ticked. With "/B" found, it
      // sorts to row 1 unticked, and "b" stays ticked at row 2.
      for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].chosen, i == c.ticked_row) << i;
    }
    // In every case the rule uses the kept tick's own name and path, whatever the new scan
    // returned.
    EXPECT_TRUE(h.state.can_add_rule());
    add_rule(*h.app);
    ASSERT_EQ(h.app->routing.apps.size(), 1u);
    EXPECT_EQ(h.app->routing.apps[0].exe_path, "/b");
    EXPECT_EQ(h.app->routing.apps[0].name, "b");
  }
}

TEST(FailedScan, KeepsTheListAndTheChoicesAndAsksAgainNextTime) {
  PickerHarness h;
  ravu::test::TempDir logs;
  // The log goes to a temporary file only around the failing reply, so the core's error text can
  // be searched in it afterwards.
  set_log_file(logs.file("ravu.log"));
  h.open_with(list({app("a", "/a", png_data_url(qRgba(1, 2, 3, 255))), app("b", "/b")}));
  toggle_app_choice(*h.app, 1);
  // Clearing apps_scanned forces a fresh scan while a list, its icons and a tick already exist.
  h.app->apps_scanned = false;  // as after the background trim
  start_app_scan(*h.app, true);
  ASSERT_EQ(h.sent("scan_apps"), 2);
  h.reply("scan_apps", json(), "ядро не запущено");
  set_log_file("");
  EXPECT_FALSE(h.state.apps_scanning());
  EXPECT_FALSE(h.app->apps_scanned);
  EXPECT_EQ(h.app->scanned_apps.size(), 2u);
  EXPECT_EQ(h.app->app_icon_cache.size(), 1u);
  EXPECT_EQ(h.app->chosen_app_paths, (std::set<std::string>{"/b"}));
  EXPECT_EQ(h.names(), (Strings{"a", "b"}));
  EXPECT_EQ(h.toasts.shown, Strings{"Не удалось получить список приложений"});
  EXPECT_EQ(h.toasts.longs, std::vector<bool>{false});
  // The failure keeps the old list, icons and tick, and shows one short toast. It sends no running
  // scan and leaves apps_scanned false, so the next opening scans again.
  EXPECT_EQ(h.sent("scan_running"), 1) << "no running scan after a failed one";
  std::ifstream in(logs.file("ravu.log"));
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("ядро не запущено"), std::string::npos) << log;

  start_app_scan(*h.app, true);
  EXPECT_EQ(h.sent("scan_apps"), 3);
}

// A scan the core never answers fails at its limit like an error reply; the
// next opening asks again, and the late reply is dropped.
TEST(FailedScan, AScanWithoutAReplyEndsAtItsLimit) {
  // The scan limit is 30 s: at 1 ms before it the scan still runs and a second opening sends
  // nothing. The index of the first request is kept so its late reply can be delivered after a new
  // scan starts.
  PickerHarness h;
  start_app_scan(*h.app, true);
  ASSERT_EQ(h.sent("scan_apps"), 1);
  const std::size_t first = h.core->requests.size() - 1;
  h.clock->advance(30s - 1ms);
  EXPECT_TRUE(h.state.apps_scanning());
  start_app_scan(*h.app, true);
  EXPECT_EQ(h.sent("scan_apps"), 1) << "one scan at a time";
  h.clock->advance(1ms);
  EXPECT_FALSE(h.state.apps_scanning());
  EXPECT_EQ(h.toasts.shown, Strings{"Не удалось получить список приложений"});
  EXPECT_FALSE(h.app->apps_scanned);

  start_app_scan(*h.app, true);
  ASSERT_EQ(h.sent("scan_apps"), 2);
  EXPECT_TRUE(h.state.apps_scanning());
  // The late reply from the first scan is ignored: no rows, the new scan still spins, and no
  // running scan is sent.
  h.core->requests[first].done(list({app("late", "/late")}), "");
  EXPECT_TRUE(h.app->scanned_apps.empty());
  EXPECT_TRUE(h.state.apps_scanning());
  EXPECT_EQ(h.sent("scan_running"), 0);

  // The second scan answers in time: its limit no longer runs.
  h.reply("scan_apps", list({app("a", "/a")}));
  EXPECT_FALSE(h.state.apps_scanning());
  EXPECT_EQ(h.names(), Strings{"a"});
  // Moving past the second scan's limit adds no toast, so answering in time stopped its timer.
  h.clock->advance(60s);
  EXPECT_EQ(h.toasts.shown.size(), 1u);
  EXPECT_TRUE(h.app->apps_scanned);
}

// With the window closed, start_app_scan(false) neither clears the ticks nor sends a scan.
TEST(FailedScan, WithoutAWindowNothingChanges) {
  PickerHarness h;
  h.app->chosen_app_paths = {"/x"};
  h.close_window();
  start_app_scan(*h.app, false);
  EXPECT_EQ(h.app->chosen_app_paths.size(), 1u);
  EXPECT_EQ(h.sent("scan_apps"), 0);
}

}  // namespace
}  // namespace ravu::desktop
