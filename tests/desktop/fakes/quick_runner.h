// The engine set-up that the Qt Quick Test runners of the desktop forms
// share, and the pieces of their fixtures that are the same: a runner derives
// its set-up object from QuickRunnerSetup (or GlobalsRunnerSetup for the real
// UI globals), exposes its own fixture in expose(), and hands the class to
// QUICK_TEST_MAIN_WITH_SETUP.
#pragma once

#include <QObject>
#include <QQmlContext>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <utility>

#include "manual_animation_clock.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"

class QQmlEngine;

namespace ravu::desktop::test {

class QuickRunnerSetup : public QObject {
  Q_OBJECT

 public:
  enum class Fonts {
    Inter,    // Inter from the system, so that measured sizes do not depend on the fallback font
    Shipped,  // the fonts the program ships, registered the way the program does
  };
  struct Options {
    Fonts fonts = Fonts::Inter;
    // Animations advance only through `animationClock`.
    bool manual_clock = true;
    // A context property that tells the tests where their pictures go.
    QString output_name;
    QString output_path;
  };

 public slots:
  void applicationAvailable();
  void qmlEngineAvailable(QQmlEngine *engine);

 protected:
  explicit QuickRunnerSetup(Options options) : options_(std::move(options)) {}

  // The runner's own context properties: its fixture.
  virtual void expose(QQmlContext *context) { (void)context; }
  // Registers what the forms import as singletons, for each engine.
  virtual void register_globals() {}
  // The driver behind `animationClock`; a runner may count time its own way.
  virtual ManualAnimationDriver *make_animation_driver() { return new ManualAnimationDriver; }

 private:
  Options options_;
  ManualAnimationDriver *driver_ = nullptr;
};

// With the real UI globals, which the runner's fixture writes as the logic
// would.
class GlobalsRunnerSetup : public QuickRunnerSetup {
 protected:
  using QuickRunnerSetup::QuickRunnerSetup;
  void register_globals() override;

  UiState state_;
  UiText text_;
};

// A runner fixture over the real globals that records what the forms call,
// for the tests to read as `records`.
class RecordingFixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList records READ records NOTIFY recordsChanged)

 public:
  RecordingFixture(UiState &state, UiText &text) : state_(state), text_(text) {}

  QVariantList records() const { return records_; }
  Q_INVOKABLE void set_language(int language) { text_.write_language(language); }

 signals:
  void recordsChanged();

 protected:
  void append_record(const QVariantMap &record) {
    records_.append(record);
    emit recordsChanged();
  }
  void clear_records() {
    records_.clear();
    emit recordsChanged();
  }

  UiState &state_;
  UiText &text_;

 private:
  QVariantList records_;
};

// With the real UI globals and one fixture made on them, exposed to the
// forms under `name`.
template <class Fixture>
class FixtureRunnerSetup : public GlobalsRunnerSetup {
 protected:
  FixtureRunnerSetup(Options options, QString name)
      : GlobalsRunnerSetup(std::move(options)), name_(std::move(name)) {}
  void expose(QQmlContext *context) override { context->setContextProperty(name_, &fixture_); }

  Fixture fixture_{state_, text_};

 private:
  QString name_;
};

// The shipped text table in the first language.
void reset_texts(UiText &text);
// The seven dialog flags of the main window, all up or all down.
void set_dialog_flags(UiState &state, bool open);
// The seven dialog flags by name, as they are now.
QVariantMap dialog_flags(const UiState &state);

// Installs a handler on each named UiState callback that passes the call on
// to `sink` as its name and its arguments; an unknown name is fatal.
using CallSink = std::function<void(const QString &name, const QVariantList &args)>;
void record_callbacks(UiState &state, const QStringList &names, const CallSink &sink);
// The same for every callback the forms can invoke.
void record_all_callbacks(UiState &state, const CallSink &sink);

}  // namespace ravu::desktop::test
