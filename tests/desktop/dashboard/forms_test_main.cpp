// Qt Quick Test runner for the dashboard page and its connect button: the
// real UI globals, written by a fixture as the logic would, with recording
// handlers on the callbacks the page invokes.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QVariantList>
#include <QVariantMap>
#include <QtQuickTest/quicktest.h>

#include "quick_runner.h"

namespace {

using namespace ravu::desktop;
using namespace ravu::desktop::test;

class Fixture : public RecordingFixture {
  Q_OBJECT

 public:
  using RecordingFixture::RecordingFixture;

  Q_INVOKABLE void reset() {
    reset_texts(text_);
    state_.write_connection_state(QStringLiteral("disconnected"));
    state_.write_subscription_state(-1);
    state_.write_region_selected(false);
    state_.write_selected_region(RegionRow());
    state_.install_toggle_connection([this] { record("toggle_connection", {}); });
    state_.install_show_page([this](const QString &page) { record("show_page", {page}); });
    clear_records();
  }
  Q_INVOKABLE void set_connection(const QString &state) { state_.write_connection_state(state); }
  Q_INVOKABLE void set_subscription(int value) { state_.write_subscription_state(value); }
  // A chosen region as the logic shows it; `has_flag` gives it a picture with
  // a red top half and a blue bottom half.
  Q_INVOKABLE void select_region(const QString &name, const QString &city, const QString &flag_text, bool has_flag,
                                 bool globe) {
    RegionRow row;
    row.id = 7;
    row.name = name;
    row.city = city;
    row.flag_text = flag_text;
    row.globe = globe;
    row.has_flag = has_flag;
    if (has_flag) {
      QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
      QPainter painter(&image);
      painter.fillRect(0, 0, 60, 20, QColor(0xD5, 0x2B, 0x1E));
      painter.fillRect(0, 20, 60, 20, QColor(0x00, 0x39, 0xA6));
      painter.end();
      row.flag = image;
    }
    state_.write_selected_region(row);
    state_.write_region_selected(true);
  }
  Q_INVOKABLE void clear_region() {
    state_.write_region_selected(false);
    state_.write_selected_region(RegionRow());
  }

 private:
  void record(const QString &name, const QVariantList &args) {
    append_record(QVariantMap{{"name", name}, {"args", args}});
  }

};

class Setup : public FixtureRunnerSetup<Fixture> {
 public:
  Setup()
      : FixtureRunnerSetup({.output_name = QStringLiteral("artefactDir"),
                            .output_path = QStringLiteral(RAVU_ARTEFACT_DIR)},
                           QStringLiteral("Fixture")) {}
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(dashboard_forms, Setup)

#include "forms_test_main.moc"
