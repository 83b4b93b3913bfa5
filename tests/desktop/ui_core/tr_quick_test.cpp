// Qt Quick Test of the UI globals as the forms see them: translated texts
// through Tr, read-only and writable properties, rows in delegates.
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "text/translate.h"
#include "ui/ui_globals_qml.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"

namespace {

using namespace ravu::desktop;

// What the logic would do, for the tests to call from QML.
class Fixture : public QObject {
  Q_OBJECT

 public:
  Fixture(UiState &state, UiText &text) : state_(state), text_(text) {}

  Q_INVOKABLE void reset() {
    text_.install_tr(nullptr);
    text_.install_tr_lines(nullptr);
    text_.write_language(0);
    state_.write_screen("welcome");
    state_.write_selected_region(RegionRow());
    state_.write_site_rules({});
  }
  Q_INVOKABLE void install_text_handlers() {
    text_.install_tr(translate_text);
    text_.install_tr_lines(translate_text_lines);
  }
  Q_INVOKABLE void set_language(int language) { text_.write_language(language); }
  Q_INVOKABLE void select_sample_region() {
    RegionRow row;
    row.city = "Амстердам";
    row.id = (qint64(1) << 40) + 7;
    state_.write_selected_region(row);
  }
  Q_INVOKABLE void fill_site_rules() {
    state_.write_site_rules({{"example.org", "example.org"}, {"preset:all_ru", "<b>Все российские сайты</b>"}});
  }

 private:
  UiState &state_;
  UiText &text_;
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine *engine) {
    register_ui_globals(&state_, &text_);
    engine->rootContext()->setContextProperty("Fixture", &fixture_);
  }

 private:
  UiState state_;
  UiText text_;
  Fixture fixture_{state_, text_};
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(ui_globals_quick, Setup)

#include "tr_quick_test.moc"
