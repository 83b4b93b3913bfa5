// Qt Quick Test runner for the settings page and its dialogs: the real UI
// globals with recording handlers on the callbacks these forms invoke. Each
// record holds the callback's name, its arguments and the seven dialog
// flags as they were when the handler ran.
#include <QQmlContext>
#include <QVariantList>
#include <QVariantMap>
#include <QtQuickTest/quicktest.h>

#include "quick_runner.h"
#include "text/translate.h"

namespace {

using namespace ravu::desktop;
using namespace ravu::desktop::test;

// The animation timer restarts its count whenever the clock starts again
// (after the last animation ended): count from that start too, so that a
// sheet made in a later test slides from its own beginning.
class RestartingAnimationDriver : public ManualAnimationDriver {
 public:
  qint64 elapsed() const override { return ManualAnimationDriver::elapsed() - base_; }
  void start() override {
    base_ = ManualAnimationDriver::elapsed();
    ManualAnimationDriver::start();
  }

 private:
  qint64 base_ = 0;
};

class Recorder : public RecordingFixture {
  Q_OBJECT

 public:
  using RecordingFixture::RecordingFixture;

  // Fresh globals for every test: texts installed, flags down, no records.
  Q_INVOKABLE void reset() {
    reset_texts(text_);
    set_dialog_flags(state_, false);
    state_.write_update_available(false);
    state_.write_account_number_text(QStringLiteral("1234 5678 9012 3456"));
    state_.write_subscription_text(QStringLiteral("Продлится "));
    state_.write_subscription_date_text(QStringLiteral("5 марта"));
    state_.write_routing_mode_label(QStringLiteral("Во всех местах · 3 правила"));
    state_.write_ui_scale(1.0);
    install_handlers();
    clear_records();
  }
  Q_INVOKABLE void set_texts(const QString &number, const QString &status, const QString &date,
                             const QString &mode) {
    state_.write_account_number_text(number);
    state_.write_subscription_text(status);
    state_.write_subscription_date_text(date);
    state_.write_routing_mode_label(mode);
  }
  Q_INVOKABLE void set_ui_scale(double scale) { state_.write_ui_scale(scale); }
  Q_INVOKABLE void set_update_available(bool on) { state_.write_update_available(on); }
  // Every flag up at once, as the main window could have them.
  Q_INVOKABLE void raise_all_flags() { set_dialog_flags(state_, true); }
  // The lines of one key replaced, the other keys translated as before.
  Q_INVOKABLE void replace_lines(const QString &key, const QStringList &lines) {
    text_.install_tr_lines([key, lines](int language, const QString &k) {
      return k == key ? lines : translate_text_lines(language, k);
    });
  }
  // set_language moves the language as the logic would.
  Q_INVOKABLE void follow_language(bool on) { follow_language_ = on; }

 private:
  void record(const QString &name, const QVariantList &args) {
    append_record(QVariantMap{{"name", name}, {"args", args}, {"flags", dialog_flags(state_)}});
  }
  void install_handlers() {
    state_.install_copy_account_number([this] { record("copy_account_number", {}); });
    state_.install_open_link([this](const QString &link) { record("open_link", {link}); });
    state_.install_open_routing_page([this] { record("open_routing_page", {}); });
    state_.install_logout([this] { record("logout", {}); });
    state_.install_delete_account([this] { record("delete_account", {}); });
    state_.install_install_update([this] { record("install_update", {}); });
    state_.install_set_language([this](int index) {
      record("set_language", {index});
      if (follow_language_) text_.write_language(index == 1 ? 1 : 0);
    });
  }

  bool follow_language_ = false;
};

class Setup : public FixtureRunnerSetup<Recorder> {
 public:
  Setup()
      : FixtureRunnerSetup({.output_name = QStringLiteral("artefactDir"),
                            .output_path = QStringLiteral(RAVU_ARTEFACT_DIR)},
                           QStringLiteral("Recorder")) {}

 protected:
  ManualAnimationDriver *make_animation_driver() override { return new RestartingAnimationDriver; }
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(settings_forms, Setup)

#include "forms_test_main.moc"
