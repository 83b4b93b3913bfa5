// Qt Quick Test of the UI globals as the forms see them: translated texts
// through Tr, read-only and writable properties, rows in delegates.
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "app/ui_callbacks.h"
#include "app_harness.h"
#include "ui/ui_globals_qml.h"

namespace {

using namespace ravu::desktop;

// What the logic would do, for the tests to call from QML.
class Fixture : public QObject {
  Q_OBJECT

 public:
  explicit Fixture(test::AppHarness &h) : h_(h), state_(h.state), text_(h.text) {}

  Q_INVOKABLE void reset() {
    text_.install_tr(nullptr);
    text_.install_tr_lines(nullptr);
    text_.write_language(0);
    state_.write_screen("welcome");
    state_.write_selected_region(RegionRow());
    state_.write_site_rules({});
  }
  Q_INVOKABLE void register_callbacks() { register_ui_callbacks(text_, state_, h_.window, h_.app); }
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
  test::AppHarness &h_;
  UiState &state_;
  UiText &text_;
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine *engine) {
    register_ui_globals(&harness_.state, &harness_.text);
    engine->rootContext()->setContextProperty("Fixture", &fixture_);
  }

 private:
  test::AppHarness harness_;
  Fixture fixture_{harness_};
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(ui_globals_quick, Setup)

#include "tr_quick_test.moc"
