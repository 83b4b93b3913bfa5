// Qt Quick Test runner for the main window: the real UI globals with the
// shipped fonts and text table, a recording handler on every UiState
// callback, and an animation clock that the tests step by hand.
#include <QKeyEvent>
#include <QQmlContext>
#include <QStringList>
#include <QVariant>
#include <QWindow>
#include <QtQuickTest/quicktest.h>

#include "quick_runner.h"

namespace {

using namespace ravu::desktop;
using namespace ravu::desktop::test;

// As the calls read in the tests: numbers as QString::number writes them.
QString format_argument(const QVariant &value) {
  if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.typeId() == QMetaType::Double) return QString::number(value.toDouble());
  return value.toString();
}

// What the logic would be to the forms: records every callback as
// "name(arg,arg)" and puts the globals back to their first values.
class Fixture : public QObject {
  Q_OBJECT

 public:
  Fixture(UiState &state, UiText &text) : state_(state), text_(text) { install_all(); }

  Q_INVOKABLE QStringList calls() const { return calls_; }
  Q_INVOKABLE void clear() { calls_.clear(); }

  Q_INVOKABLE void reset() {
    calls_.clear();
    reset_texts(text_);
    state_.write_screen(QStringLiteral("welcome"));
    state_.write_page(QStringLiteral("dashboard"));
    state_.write_logged_in(false);
    set_dialog_flags(state_, false);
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

  // Sends a key press to the window as the platform would and tells whether
  // anything in the window accepted it.
  Q_INVOKABLE bool press_key(QObject *window, int key, const QString &text) {
    auto *target = qobject_cast<QWindow *>(window);
    if (!target) return false;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
    return press.isAccepted();
  }

 private:
  void install_all() {
    record_all_callbacks(state_, [this](const QString &name, const QVariantList &args) {
      QStringList parts;
      for (const QVariant &arg : args) parts << format_argument(arg);
      calls_ << QStringLiteral("%1(%2)").arg(name, parts.join(QLatin1Char(',')));
    });
  }

  UiState &state_;
  UiText &text_;
  QStringList calls_;
};

class Setup : public FixtureRunnerSetup<Fixture> {
 public:
  Setup()
      : FixtureRunnerSetup({.fonts = Fonts::Shipped,
                            .output_name = QStringLiteral("screenshotDir"),
                            .output_path = QStringLiteral(RAVU_SCREENSHOT_DIR)},
                           QStringLiteral("recorder")) {}
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(main_window, Setup)

#include "window_test_main.moc"
