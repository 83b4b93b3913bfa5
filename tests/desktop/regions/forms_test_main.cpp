// Qt Quick Test runner for the regions page: Inter loaded (measured sizes do
// not depend on the machine's fallback), the real UI globals with the text
// table, and a fixture through which the tests fill them and read the clicks.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QVariantList>
#include <QtQuickTest/quicktest.h>

#include "quick_runner.h"
#include "text/translate.h"

namespace {

using ravu::desktop::RegionRow;
using ravu::desktop::UiState;
using ravu::desktop::UiText;
using ravu::desktop::test::GlobalsRunnerSetup;

// A flag picture: `colors` side by side, each `w` / count wide.
QImage flag_picture(int w, int h, const QStringList &colors) {
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  for (int i = 0; i < colors.size(); ++i)
    p.fillRect(QRect(i * w / colors.size(), 0, w / colors.size() + 1, h), QColor(colors[i]));
  return image;
}

class Fixture : public QObject {
  Q_OBJECT
 public:
  Fixture(UiState *state, UiText *text) : state_(state), text_(text) {
    state_->install_select_region_by_id([this](qint64 id) { clicks_.append(QVariant::fromValue(id)); });
  }

  // Each map: id, name, city, flag_text, header, globe, youtube_ad_free, and
  // for a picture flag_w, flag_h, flag_colors.
  Q_INVOKABLE void set_rows(const QVariantList &rows) {
    QList<RegionRow> list;
    for (const QVariant &v : rows) {
      const QVariantMap m = v.toMap();
      RegionRow r;
      r.id = m.value("id").toLongLong();
      r.name = m.value("name").toString();
      r.city = m.value("city").toString();
      r.flag_text = m.value("flag_text").toString();
      r.header = m.value("header").toString();
      r.globe = m.value("globe").toBool();
      r.youtube_ad_free = m.value("youtube_ad_free").toBool();
      if (m.contains("flag_w")) {
        r.flag = flag_picture(m.value("flag_w").toInt(), m.value("flag_h").toInt(), m.value("flag_colors").toStringList());
        r.has_flag = true;
      }
      list.append(r);
    }
    state_->write_region_rows(list);
  }
  Q_INVOKABLE QImage picture(int w, int h, const QStringList &colors) const { return flag_picture(w, h, colors); }
  Q_INVOKABLE void set_selected_id(double id) { state_->write_selected_region_id(qint64(id)); }
  Q_INVOKABLE void set_subscription(int s) { state_->write_subscription_state(s); }
  Q_INVOKABLE void set_status(const QString &text) { state_->write_servers_status_text(text); }
  Q_INVOKABLE void set_language(int l) { text_->write_language(l); }
  Q_INVOKABLE QString tr(int l, const QString &key) const { return ravu::desktop::translate_text(l, key); }
  // Ids as text, exact beyond 2^53.
  Q_INVOKABLE QStringList clicks() const {
    QStringList out;
    for (const QVariant &v : clicks_) out << QString::number(v.toLongLong());
    return out;
  }
  Q_INVOKABLE void reset() {
    clicks_.clear();
    state_->write_region_rows({});
    state_->write_selected_region_id(-1);
    state_->write_subscription_state(-1);
    state_->write_servers_status_text(QString());
    text_->write_language(0);
  }

 private:
  UiState *state_;
  UiText *text_;
  QVariantList clicks_;
};

class Setup : public GlobalsRunnerSetup {
 public:
  Setup()
      : GlobalsRunnerSetup({.manual_clock = false,
                            .output_name = QStringLiteral("artefactDir"),
                            .output_path = QStringLiteral(RAVU_ARTEFACT_DIR)}) {
    // Installed once: the fixture's reset leaves the texts alone.
    text_.install_tr(ravu::desktop::translate_text);
    text_.install_tr_lines(ravu::desktop::translate_text_lines);
  }

 protected:
  void expose(QQmlContext *context) override {
    context->setContextProperty(QStringLiteral("regionsFixture"), &fixture_);
  }

 private:
  Fixture fixture_{&state_, &text_};
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(regions, Setup)

#include "forms_test_main.moc"
