// Qt Quick Test runner for the onboarding forms: the real UI globals with the
// shipped fonts and text table, recording handlers that note each call with
// its arguments and the seven dialog flags at that moment, and an accessible
// view of the forms.
#include <QAccessible>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>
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

class Recorder : public QObject {
  Q_OBJECT

 public:
  Recorder(UiState &state, UiText &text) : state_(state), text_(text) { install_all(); }

  // Each call: {name, args, flags: {flag: value}}.
  Q_INVOKABLE QVariantList calls() const { return calls_; }
  Q_INVOKABLE QStringList names() const {
    QStringList out;
    for (const QVariant &c : calls_) out << c.toMap().value("name").toString();
    return out;
  }

  Q_INVOKABLE void reset() {
    calls_.clear();
    text_.install_tr(translate_text);
    text_.install_tr_lines(translate_text_lines);
    text_.write_language(0);
    state_.write_screen(QStringLiteral("welcome"));
    state_.write_auth_busy(false);
    state_.write_billing_choice(QString());
    state_.write_registered_number(QStringLiteral("1234 5678 9012 3456"));
    state_.write_save_number_open(false);
    state_.write_logout_confirm_open(false);
    state_.write_rule_delete_open(false);
    state_.write_support_open(false);
    state_.write_delete_account_open(false);
    state_.write_language_open(false);
    state_.write_update_install_open(false);
  }

  Q_INVOKABLE void set_language(int language) { text_.write_language(language); }
  Q_INVOKABLE void set_busy(bool on) { state_.write_auth_busy(on); }
  Q_INVOKABLE void set_registered_number(const QString &text) { state_.write_registered_number(text); }
  // The key's text becomes `count` lines.
  Q_INVOKABLE void stretch_lines(const QString &key, int count) {
    text_.install_tr_lines([key, count](int language, const QString &k) {
      if (k != key) return translate_text_lines(language, k);
      QStringList lines;
      for (int i = 0; i < count; ++i) lines << QStringLiteral("строка %1").arg(i + 1);
      return lines;
    });
  }

  // The texts a screen reader finds under `item`, in tree order: every shown
  // text item, which Qt Quick exposes with the text role and its text as name.
  // (The offscreen platform has no accessibility bridge to ask.)
  Q_INVOKABLE QStringList accessible_texts(QQuickItem *item) const {
    QStringList out;
    collect(item, out);
    return out;
  }
  // What an assistive technology's set-value does to an editable text.
  Q_INVOKABLE bool set_accessible_value(QQuickItem *item, const QString &value) const {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    if (!iface) return false;
    if (QAccessibleEditableTextInterface *edit = iface->editableTextInterface()) {
      const int length = iface->textInterface() ? iface->textInterface()->characterCount() : 0;
      edit->replaceText(0, length, value);
      return true;
    }
    iface->setText(QAccessible::Value, value);
    return true;
  }

 private:
  static void collect(QQuickItem *item, QStringList &out) {
    if (!item || !item->isVisible()) return;
    if (item->inherits("QQuickText")) out << item->property("text").toString();
    for (QQuickItem *child : item->childItems()) collect(child, out);
  }

  QVariantMap flags() const {
    return {{"save_number_open", state_.save_number_open()},
            {"logout_confirm_open", state_.logout_confirm_open()},
            {"rule_delete_open", state_.rule_delete_open()},
            {"support_open", state_.support_open()},
            {"delete_account_open", state_.delete_account_open()},
            {"language_open", state_.language_open()},
            {"update_install_open", state_.update_install_open()}};
  }

  template <class... Args>
  void record(void (UiState::*install)(std::function<void(Args...)>), const char *name) {
    (state_.*install)([this, name](Args... args) {
      QVariantList values{QVariant::fromValue(args)...};
      calls_ << QVariantMap{{"name", QString::fromLatin1(name)}, {"args", values}, {"flags", flags()}};
    });
  }

  void install_all() {
    record(&UiState::install_new_user, "new_user");
    record(&UiState::install_login, "login");
    record(&UiState::install_register_with_invite, "register_with_invite");
    record(&UiState::install_enter_workspace_a, "enter_workspace_a");
    record(&UiState::install_enter_workspace_b, "enter_workspace_b");
    record(&UiState::install_enter_workspace_c, "enter_workspace_c");
    record(&UiState::install_copy_account_number, "copy_account_number");
    record(&UiState::install_confirm_billing_country, "confirm_billing_country");
    record(&UiState::install_show_screen, "show_screen");
    record(&UiState::install_set_language, "set_language");
  }

  UiState &state_;
  UiText &text_;
  QVariantList calls_;
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void applicationAvailable() {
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

QUICK_TEST_MAIN_WITH_SETUP(onboarding_forms, Setup)

#include "forms_test_main.moc"
