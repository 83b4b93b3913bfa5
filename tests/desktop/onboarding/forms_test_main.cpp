// Qt Quick Test runner for the onboarding forms: the real UI globals with the
// shipped fonts and text table, recording handlers that note each call with
// its arguments and the seven dialog flags at that moment, and an
// assistive technology's set-value.
#include <QAccessible>
#include <QQmlContext>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQuickTest/quicktest.h>

#include "quick_runner.h"
#include "text/translate.h"

namespace {

using namespace ravu::desktop;
using namespace ravu::desktop::test;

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
    reset_texts(text_);
    state_.write_screen(QStringLiteral("welcome"));
    state_.write_auth_busy(false);
    state_.write_billing_choice(QString());
    state_.write_registered_number(QStringLiteral("1234 5678 9012 3456"));
    set_dialog_flags(state_, false);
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
  void install_all() {
    record_callbacks(state_,
                     {"new_user", "login", "register_with_invite", "enter_workspace_a", "enter_workspace_b",
                      "enter_workspace_c", "copy_account_number", "confirm_billing_country", "show_screen",
                      "set_language"},
                     [this](const QString &name, const QVariantList &args) {
                       calls_ << QVariantMap{{"name", name}, {"args", args}, {"flags", dialog_flags(state_)}};
                     });
  }

  UiState &state_;
  UiText &text_;
  QVariantList calls_;
};

class Setup : public FixtureRunnerSetup<Recorder> {
 public:
  Setup()
      : FixtureRunnerSetup({.fonts = Fonts::Shipped,
                            .output_name = QStringLiteral("screenshotDir"),
                            .output_path = QStringLiteral(RAVU_SCREENSHOT_DIR)},
                           QStringLiteral("recorder")) {}
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(onboarding_forms, Setup)

#include "forms_test_main.moc"
