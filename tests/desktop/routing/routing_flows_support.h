// The application core with the routing page open, and readers for what the
// routing flows leave behind.
#pragma once

#include <QObject>
#include <QString>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/flows.h"
#include "app_harness.h"
#include "store/routing.h"

namespace ravu::desktop::test {

// Every toast shown, in order (the recorder hides each one at once, so a
// repeated text is seen again).
class ToastLog {
 public:
  explicit ToastLog(UiState &state) {
    QObject::connect(&state, &UiState::toast_visibleChanged, &state, [this, &state] {
      if (!state.toast_visible()) return;
      shown.push_back(state.toast_text().toStdString());
      longs.push_back(state.toast_long());
      state.write_toast_visible(false);
    });
  }
  std::vector<std::string> shown;
  std::vector<bool> longs;
};

struct RoutingHarness : AppHarness {
  RoutingHarness() : toasts(state) {
    state.write_screen("workspace");
    state.write_page("routing");
    // No rules at all; the stored defaults switch the preset on.
    app->routing.all_ru_everywhere = app->routing.all_ru_selected = false;
  }

  std::string routing_file() const { return data.path() + "/Ravu Connect/routing.json"; }
  std::string routing_json() const {
    std::ifstream in(routing_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Opens the panel on `tab`, types `text` and presses the add button.
  void add_typed(const QString &text, const QString &tab = "sites") {
    if (state.routing_tab() != tab) switch_routing_tab(*app, tab);
    start_app_scan(*app, true);
    set_routing_search(*app, text);
    add_rule(*app);
  }

  std::vector<std::string> methods() const { return core->methods(); }
  int sent(const std::string &method) const {
    int n = 0;
    for (const auto &m : core->methods()) n += m == method;
    return n;
  }
  bool reconnect_pending() const { return app->reconnect_timer && app->reconnect_timer->active(); }

  std::vector<std::string> keys(const RowList<RuleRow> &rows) const {
    std::vector<std::string> out;
    for (const auto &r : rows.rows()) out.push_back(r.key.toStdString());
    return out;
  }
  std::vector<std::string> labels(const RowList<RuleRow> &rows) const {
    std::vector<std::string> out;
    for (const auto &r : rows.rows()) out.push_back(r.label.toStdString());
    return out;
  }

  ToastLog toasts;
};

// Whether connection control provides the reconnect timer in this build.
inline bool reconnect_timer_built() {
  AppHarness probe;
  schedule_reconnect(*probe.app);
  return probe.app->reconnect_timer != nullptr;
}

}  // namespace ravu::desktop::test

// Reconnect checks need the reconnect timer of connection control.
#define RAVU_REQUIRE_RECONNECT_TIMER()                                              \
  do {                                                                              \
    if (!::ravu::desktop::test::reconnect_timer_built())                            \
      GTEST_SKIP() << "the reconnect timer of connection control is not built in"; \
  } while (0)
