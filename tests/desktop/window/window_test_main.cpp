// Qt Quick Test runner for the main window: the real UI globals with the
// shipped fonts and text table, a recording handler on every UiState
// callback, and an animation clock that the tests step by hand.
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "manual_animation_clock.h"
#include "text/translate.h"
#include "ui/ui_globals_qml.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"
#include "window/main_window.h"

Q_IMPORT_QML_PLUGIN(RavuConnectPlugin)

namespace {

using namespace ravu::desktop;
using test::AnimationClock;
using test::ManualAnimationDriver;

QString format_argument(const QString &value) { return value; }
QString format_argument(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
template <class Number>
QString format_argument(Number value) {
  return QString::number(value);
}

// What the logic would be to the forms: records every callback as
// "name(arg,arg)" and puts the globals back to their first values.
class Recorder : public QObject {
  Q_OBJECT

 public:
  Recorder(UiState &state, UiText &text) : state_(state), text_(text) { install_all(); }

  Q_INVOKABLE QStringList calls() const { return calls_; }
  Q_INVOKABLE void clear() { calls_.clear(); }

  Q_INVOKABLE void reset() {
    calls_.clear();
    text_.install_tr(translate_text);
    text_.install_tr_lines(translate_text_lines);
    text_.write_language(0);
    state_.write_screen(QStringLiteral("welcome"));
    state_.write_page(QStringLiteral("dashboard"));
    state_.write_logged_in(false);
    state_.write_save_number_open(false);
    state_.write_logout_confirm_open(false);
    state_.write_rule_delete_open(false);
    state_.write_support_open(false);
    state_.write_delete_account_open(false);
    state_.write_language_open(false);
    state_.write_update_install_open(false);
    state_.write_toast_text(QString());
    state_.write_toast_visible(false);
    state_.write_toast_long(true);
    state_.write_update_available(false);
    state_.write_connection_state(QStringLiteral("disconnected"));
    state_.write_subscription_state(-1);
  }

  // The logic's writes that the forms cannot make themselves.
  Q_INVOKABLE void set_page(const QString &page) { state_.write_page(page); }
  Q_INVOKABLE void set_logged_in(bool value) { state_.write_logged_in(value); }
  Q_INVOKABLE void set_language(int language) { text_.write_language(language); }
  Q_INVOKABLE void set_update_available(bool value) { state_.write_update_available(value); }
  Q_INVOKABLE void show_toast(const QString &text, bool long_toast) {
    state_.write_toast_text(text);
    state_.write_toast_long(long_toast);
    state_.write_toast_visible(true);
  }
  Q_INVOKABLE void hide_toast() { state_.write_toast_visible(false); }
  Q_INVOKABLE void remove_tr() { text_.install_tr(nullptr); }

 private:
  template <class... Args>
  void record(void (UiState::*install)(std::function<void(Args...)>), const char *name) {
    (state_.*install)([this, name](Args... args) {
      QStringList parts;
      ((parts << format_argument(args)), ...);
      calls_ << QStringLiteral("%1(%2)").arg(QLatin1String(name), parts.join(QLatin1Char(',')));
    });
  }

  void install_all() {
    record(&UiState::install_window_drag_start, "window_drag_start");
    record(&UiState::install_window_drag_move, "window_drag_move");
    record(&UiState::install_minimize_window, "minimize_window");
    record(&UiState::install_close_window, "close_window");
    record(&UiState::install_install_update, "install_update");
    record(&UiState::install_new_user, "new_user");
    record(&UiState::install_login, "login");
    record(&UiState::install_register_with_invite, "register_with_invite");
    record(&UiState::install_enter_workspace_a, "enter_workspace_a");
    record(&UiState::install_enter_workspace_b, "enter_workspace_b");
    record(&UiState::install_enter_workspace_c, "enter_workspace_c");
    record(&UiState::install_copy_account_number, "copy_account_number");
    record(&UiState::install_logout, "logout");
    record(&UiState::install_delete_account, "delete_account");
    record(&UiState::install_confirm_billing_country, "confirm_billing_country");
    record(&UiState::install_show_page, "show_page");
    record(&UiState::install_show_screen, "show_screen");
    record(&UiState::install_select_region_by_id, "select_region_by_id");
    record(&UiState::install_toggle_connection, "toggle_connection");
    record(&UiState::install_set_language, "set_language");
    record(&UiState::install_open_link, "open_link");
    record(&UiState::install_open_routing_page, "open_routing_page");
    record(&UiState::install_open_settings_page, "open_settings_page");
    record(&UiState::install_set_routing_mode, "set_routing_mode");
    record(&UiState::install_switch_routing_tab, "switch_routing_tab");
    record(&UiState::install_set_add_panel_open, "set_add_panel_open");
    record(&UiState::install_add_rule, "add_rule");
    record(&UiState::install_add_service_rule, "add_service_rule");
    record(&UiState::install_ask_remove_app, "ask_remove_app");
    record(&UiState::install_ask_remove_site, "ask_remove_site");
    record(&UiState::install_confirm_remove_rule, "confirm_remove_rule");
    record(&UiState::install_toggle_app_choice, "toggle_app_choice");
    record(&UiState::install_set_routing_search, "set_routing_search");
  }

  UiState &state_;
  UiText &text_;
  QStringList calls_;
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void applicationAvailable() {
    // The fonts the program ships, registered the way the program does.
    if (const QString error = register_main_window_fonts(embedded_font_files()); !error.isEmpty()) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      std::exit(1);
    }
    driver_ = new ManualAnimationDriver;
    driver_->install();
  }

  void qmlEngineAvailable(QQmlEngine *engine) {
    register_ui_globals(&state_, &text_);
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->rootContext()->setContextProperty(QStringLiteral("recorder"), &recorder_);
    engine->rootContext()->setContextProperty(QStringLiteral("animationClock"), new AnimationClock(driver_));
    engine->rootContext()->setContextProperty(QStringLiteral("screenshotDir"), QStringLiteral(RAVU_SCREENSHOT_DIR));
  }

 private:
  ManualAnimationDriver *driver_ = nullptr;
  UiState state_;
  UiText text_;
  Recorder recorder_{state_, text_};
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(main_window, Setup)

#include "window_test_main.moc"
