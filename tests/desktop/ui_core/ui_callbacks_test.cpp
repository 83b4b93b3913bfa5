// The 35 registrations: names, order, closure kinds, the text handlers, and
// what each callback still does once the application state is gone.
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/ui_callbacks.h"
#include "app_harness.h"
#include "ui_invoke.h"

namespace ravu::desktop {
namespace {

using test::AppHarness;

struct Expected {
  const char *name;
  ClosureKind kind;
};

constexpr ClosureKind S = ClosureKind::Stateless;
constexpr ClosureKind W = ClosureKind::WindowBound;
constexpr ClosureKind A = ClosureKind::StateBound;
constexpr ClosureKind AW = ClosureKind::StateAndWindowBound;

const std::vector<Expected> kRegistrations = {
    {"tr", S},
    {"tr_lines", S},
    {"window_drag_start", W},
    {"window_drag_move", W},
    {"minimize_window", A},
    {"close_window", A},
    {"install_update", A},
    {"new_user", A},
    {"login", A},
    {"register_with_invite", A},
    {"enter_workspace_a", A},
    {"enter_workspace_b", A},
    {"enter_workspace_c", A},
    {"copy_account_number", A},
    {"logout", A},
    {"delete_account", A},
    {"confirm_billing_country", AW},
    {"show_page", A},
    {"show_screen", A},
    {"select_region_by_id", A},
    {"toggle_connection", A},
    {"set_language", A},
    {"open_link", A},
    {"open_routing_page", A},
    {"open_settings_page", A},
    {"set_routing_mode", A},
    {"switch_routing_tab", A},
    {"set_add_panel_open", A},
    {"add_rule", A},
    {"add_service_rule", A},
    {"ask_remove_app", A},
    {"ask_remove_site", A},
    {"confirm_remove_rule", A},
    {"toggle_app_choice", A},
    {"set_routing_search", A},
};

// Every installation in the order the globals announced it.
std::vector<std::string> register_and_record(AppHarness &h, std::vector<UiCallbackRegistration> *made = nullptr) {
  std::vector<std::string> seen;
  QObject::connect(&h.text, &UiText::tr_revisionChanged, [&] { seen.push_back("tr"); });
  QObject::connect(&h.text, &UiText::tr_lines_revisionChanged, [&] { seen.push_back("tr_lines"); });
  QObject::connect(&h.state, &UiState::handler_installed,
                   [&](const QString &name) { seen.push_back(name.toStdString()); });
  std::vector<UiCallbackRegistration> result = register_ui_callbacks(h.text, h.state, h.window, h.app);
  if (made) *made = std::move(result);
  QObject::disconnect(&h.text, nullptr, nullptr, nullptr);
  QObject::disconnect(&h.state, &UiState::handler_installed, nullptr, nullptr);
  return seen;
}

TEST(RegisterUiCallbacks, InstallsAllThirtyFiveInOrderWithTheirClosureKinds) {
  AppHarness h;
  std::vector<UiCallbackRegistration> made;
  const std::vector<std::string> announced = register_and_record(h, &made);

  ASSERT_EQ(made.size(), kRegistrations.size());
  ASSERT_EQ(announced.size(), kRegistrations.size());
  for (std::size_t i = 0; i < kRegistrations.size(); ++i) {
    SCOPED_TRACE(kRegistrations[i].name);
    EXPECT_EQ(made[i].name, kRegistrations[i].name);
    EXPECT_EQ(made[i].kind, kRegistrations[i].kind);
    EXPECT_EQ(announced[i], kRegistrations[i].name);
  }
}

TEST(RegisterUiCallbacks, TextHandlersAnswerFromTheTable) {
  struct Case {
    int language;
    const char *key;
    QStringList lines;  // tr gives them joined by line feeds
  };
  const Case cases[] = {
      {0, "nav_home", {"Главная"}},
      {1, "nav_home", {"Home"}},
      {3, "nav_home", {"Главная"}},
      {-1, "nav_home", {"Главная"}},
      {1, "no_such_key", {""}},
      {0, "", {""}},
      {0, "signup_subtitle", {"Регистрация возможна только после ввода", "пригласительного кода"}},
      {1, "signup_subtitle", {"Registration is only possible after entering an invite code"}},
      {1, "save_number_warning",
       {"This 16-digit number is unique and can", "be used to sign in on any device:", "phone, tablet, computer, or TV"}},
  };
  AppHarness h;
  register_and_record(h);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.language) + " " + c.key);
    EXPECT_EQ(h.text.tr_text(c.language, c.key, h.text.tr_revision()), c.lines.join('\n'));
    EXPECT_EQ(h.text.tr_lines(c.language, c.key, h.text.tr_lines_revision()), c.lines);
  }
}

// Calls a callback by name with the given arguments, as QML would.
void call(UiState &state, const char *name, QGenericArgument a = QGenericArgument()) {
  ASSERT_TRUE(QMetaObject::invokeMethod(&state, name, Qt::DirectConnection, a)) << name;
}

TEST(RegisterUiCallbacks, NavigationCallbacksReachTheirHandlers) {
  AppHarness h;
  register_and_record(h);

  call(h.state, "show_page", Q_ARG(QString, "regions"));
  EXPECT_EQ(h.state.page(), "regions");
  call(h.state, "open_settings_page");
  EXPECT_EQ(h.state.page(), "settings");
  call(h.state, "show_screen", Q_ARG(QString, "login"));
  EXPECT_EQ(h.state.screen(), "login");
  call(h.state, "set_language", Q_ARG(int, 1));
  EXPECT_EQ(h.text.language(), 1);
  h.state.write_routing_tab("apps");
  call(h.state, "set_add_panel_open", Q_ARG(bool, true));
  EXPECT_TRUE(h.state.add_panel_open());  // synchronous
  EXPECT_EQ(h.core->methods(), std::vector<std::string>{"scan_apps"});
}

TEST(RegisterUiCallbacks, ClosingTheAddPanelScansNothing) {
  AppHarness h;
  register_and_record(h);
  h.state.write_routing_tab("apps");
  h.state.write_add_panel_open(true);
  h.state.write_routing_search("fire");
  call(h.state, "set_add_panel_open", Q_ARG(bool, false));
  EXPECT_FALSE(h.state.add_panel_open());
  EXPECT_FALSE(h.state.apps_scanning());
  EXPECT_EQ(h.state.routing_search(), "");
  EXPECT_TRUE(h.core->requests.empty());
}

// Leaving the routing page by its back control closes the panel too.
TEST(RegisterUiCallbacks, OpenSettingsPageFromRoutingClosesThePanel) {
  AppHarness h;
  register_and_record(h);
  h.state.write_page("routing");
  h.state.write_add_panel_open(true);
  h.state.write_routing_search("example.org");
  call(h.state, "open_settings_page");
  EXPECT_EQ(h.state.page(), "settings");
  EXPECT_FALSE(h.state.add_panel_open());
  EXPECT_EQ(h.state.routing_search(), "");
}

// Every readable property of the state global, for before/after checks.
std::vector<QVariant> snapshot(const UiState &state) {
  std::vector<QVariant> values;
  const QMetaObject *meta = state.metaObject();
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (property.isConstant()) {
      values.emplace_back(property.read(&state).value<QObject *>()->property("count"));
    } else {
      values.push_back(property.read(&state));
    }
  }
  return values;
}

void invoke_every_callback(UiState &state) {
  for (const QMetaMethod &method : test::declared_callbacks(state)) {
    SCOPED_TRACE(method.methodSignature().toStdString());
    EXPECT_TRUE(test::invoke_callback(state, method, test::sample_arguments(method)));
  }
}

TEST(RegisterUiCallbacks, StateBoundCallbacksDoNothingOnceTheStateIsGone) {
  AppHarness h;
  register_and_record(h);
  h.state.write_page("routing");
  h.state.write_routing_tab("apps");
  h.state.write_add_panel_open(true);
  h.app.reset();

  const std::vector<QVariant> before = snapshot(h.state);
  invoke_every_callback(h.state);
  EXPECT_EQ(snapshot(h.state), before);
  EXPECT_EQ(h.text.language(), 0);
  EXPECT_TRUE(h.core->requests.empty());

  // The text handlers hold nothing and keep answering.
  EXPECT_EQ(h.text.tr_text(1, "nav_home", h.text.tr_revision()), "Home");
}

TEST(RegisterUiCallbacks, StateBoundCallbacksActWhileTheStateLives) {
  AppHarness h;
  register_and_record(h);
  h.state.write_routing_tab("apps");
  const std::vector<QVariant> before = snapshot(h.state);
  invoke_every_callback(h.state);
  EXPECT_NE(snapshot(h.state), before);
  EXPECT_EQ(h.state.screen(), "regions");
}

}  // namespace
}  // namespace ravu::desktop
