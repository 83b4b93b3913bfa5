// Qt Quick Test runner for the routing page and its confirmation: the real
// UI globals, recording handlers on every callback these forms invoke (each
// record holds the name, the arguments and the dialog flag as it was when the
// handler ran), and setters for what the logic would write.
#include <QColor>
#include <QImage>
#include <QQmlContext>
#include <QVariantList>
#include <QVariantMap>
#include <QtQuickTest/quicktest.h>

#include "quick_runner.h"

namespace {

using namespace ravu::desktop;
using namespace ravu::desktop::test;

// Drives the routing forms from QML: every setter writes the shared state directly, without going
// through any handler, so a test can put the page in a given state before it acts.
class Recorder : public RecordingFixture {
  Q_OBJECT

 public:
  using RecordingFixture::RecordingFixture;

  // Handlers are installed after the defaults are written, and the records are cleared last, so a
  // test always starts from an empty record list. The defaults are: mode everywhere, sites tab,
  // panel closed, nothing addable, no scan running, preset available, no dialog, and all three
  // lists empty.
  Q_INVOKABLE void reset() {
    reset_texts(text_);
    state_.write_routing_mode("everywhere");
    state_.write_routing_tab("sites");
    state_.write_routing_search("");
    state_.write_add_panel_open(false);
    state_.write_can_add_rule(false);
    state_.write_apps_scanning(false);
    state_.write_preset_available(true);
    state_.write_rule_delete_open(false);
    state_.write_rule_delete_is_app(false);
    state_.write_app_choices({});
    state_.write_app_rules({});
    state_.write_site_rules({});
    install_handlers();
    clear_records();
  }
  Q_INVOKABLE void set_mode(const QString &mode) { state_.write_routing_mode(mode); }
  Q_INVOKABLE void set_tab(const QString &tab) { state_.write_routing_tab(tab); }
  Q_INVOKABLE void set_panel(bool open) { state_.write_add_panel_open(open); }
  Q_INVOKABLE void set_preset(bool available) { state_.write_preset_available(available); }
  Q_INVOKABLE void set_scanning(bool on) { state_.write_apps_scanning(on); }
  Q_INVOKABLE void set_can_add(bool on) { state_.write_can_add_rule(on); }
  Q_INVOKABLE void set_search(const QString &text) { state_.write_routing_search(text); }
  // The kind of rule is written before the open flag, so anything that reacts to the dialog
  // opening already sees the matching kind.
  Q_INVOKABLE void ask_delete(bool is_app) {
    state_.write_rule_delete_is_app(is_app);
    state_.write_rule_delete_open(true);
  }
  // Rows as {key, label} maps.
  Q_INVOKABLE void set_rules(bool apps, const QVariantList &rows) {
    // A missing key gives an invalid QVariant, whose toString() is empty, so a row without "label"
    // gets an empty label rather than being skipped.
    QList<RuleRow> list;
    for (const QVariant &row : rows) {
      const QVariantMap m = row.toMap();
      list.push_back({m.value("key").toString(), m.value("label").toString()});
    }
    // The flag picks the list: true fills the application rules, false the site rules.
    apps ? state_.write_app_rules(list) : state_.write_site_rules(list);
  }
  // Rows as {name, exe_path, chosen, icon}; icon is a colour name, drawn as
  // a 20 x 10 picture (not square), or absent.
  Q_INVOKABLE void set_choices(const QVariantList &rows) {
    QList<AppChoiceRow> list;
    for (const QVariant &row : rows) {
      const QVariantMap m = row.toMap();
      AppChoiceRow r;
      r.name = m.value("name").toString();
      // The badge letter is the first character of the name, upper-cased. For example, "alpha"
      // gives "A", and an empty name gives an empty letter.
      r.letter = r.name.left(1).toUpper();
      r.exe_path = m.value("exe_path").toString();
      // An absent "chosen" reads as false.
      r.chosen = m.value("chosen").toBool();
      // Without the "icon" key no picture is drawn and has_icon is left as the row was
      // constructed.
      if (m.contains("icon")) {
        r.icon = QImage(20, 10, QImage::Format_RGBA8888_Premultiplied);
        r.icon.fill(QColor(m.value("icon").toString()));
        r.has_icon = true;
      }
      list.push_back(r);
    }
    state_.write_app_choices(list);
  }
  Q_INVOKABLE void flip_choice(int row) {
    // The row is read by value, so the change takes effect only through update_row. The index must
    // be in range, because at() is not checked here.
    AppChoiceRow r = state_.app_choices().rows().at(row);
    r.chosen = !r.chosen;
    state_.app_choices().update_row(row, r);
  }

 private:
  // Each record snapshots both flags at the moment the callback fires. This lets a test tell
  // whether the form closed the confirmation or the panel before or after it invoked the callback.
  void record(const QString &name, const QVariantList &args) {
    append_record(QVariantMap{{"name", name},
                                {"args", args},
                                {"rule_delete_open", state_.rule_delete_open()},
                                {"add_panel_open", state_.add_panel_open()}});
  }
  // Every handler only records, with one exception: the panel handler also writes the open flag,
  // because the forms react to that flag changing.
  void install_handlers() {
    state_.install_open_settings_page([this] { record("open_settings_page", {}); });
    state_.install_set_routing_mode([this](const QString &m) { record("set_routing_mode", {m}); });
    state_.install_switch_routing_tab([this](const QString &t) { record("switch_routing_tab", {t}); });
    state_.install_set_add_panel_open([this](bool open) {
      record("set_add_panel_open", {open});
      state_.write_add_panel_open(open);  // as the flows do, before returning
    });
    state_.install_add_rule([this] { record("add_rule", {}); });
    state_.install_add_service_rule([this] { record("add_service_rule", {}); });
    state_.install_ask_remove_app([this](const QString &k) { record("ask_remove_app", {k}); });
    state_.install_ask_remove_site([this](const QString &k) { record("ask_remove_site", {k}); });
    state_.install_confirm_remove_rule([this] { record("confirm_remove_rule", {}); });
    state_.install_toggle_app_choice([this](int row) { record("toggle_app_choice", {row}); });
    state_.install_set_routing_search([this](const QString &t) {
      // The second argument is the search text already stored when the form calls in. It shows
      // whether the form wrote the field itself before asking the logic to.
      record("set_routing_search", {t, state_.routing_search()});
    });
  }

};

class Setup : public FixtureRunnerSetup<Recorder> {
 public:
  // Names the fixture "Recorder" and passes the RAVU_ARTEFACT_DIR path under the name
  // "artefactDir".
  Setup()
      : FixtureRunnerSetup({.manual_clock = false,
                            .output_name = QStringLiteral("artefactDir"),
                            .output_path = QStringLiteral(RAVU_ARTEFACT_DIR)},
                           QStringLiteral("Recorder")) {}
};

}  // namespace

// Expands to main(), which runs the QML test cases of routing_forms with Setup's hooks around the
// engine.
QUICK_TEST_MAIN_WITH_SETUP(routing_forms, Setup)

#include "forms_test_main.moc"
