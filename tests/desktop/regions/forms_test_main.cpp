// Qt Quick Test runner for the regions page: Inter loaded (measured sizes do
// not depend on the machine's fallback), the real UI globals with the text
// table, and a fixture through which the tests fill them and read the clicks.
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantList>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <cstdio>
#include <cstdlib>

#include "text/translate.h"
#include "ui/ui_globals_qml.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"

Q_IMPORT_QML_PLUGIN(RavuConnectPlugin)

namespace {

using ravu::desktop::RegionRow;
using ravu::desktop::UiState;
using ravu::desktop::UiText;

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

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() {
    const QDir dir(QStringLiteral(RAVU_INTER_FONT_DIR));
    for (const char *face : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf"}) {
      if (QFontDatabase::addApplicationFont(dir.filePath(QLatin1String(face))) < 0) {
        std::fprintf(stderr, "cannot load %s from %s\n", face, RAVU_INTER_FONT_DIR);
        std::exit(1);
      }
    }
    QGuiApplication::setFont(QFont(QStringLiteral("Inter")));
    state_ = new UiState(this);
    text_ = new UiText(this);
    text_->install_tr(ravu::desktop::translate_text);
    text_->install_tr_lines(ravu::desktop::translate_text_lines);
    ravu::desktop::register_ui_globals(state_, text_);
    fixture_ = new Fixture(state_, text_);
  }

  void qmlEngineAvailable(QQmlEngine *engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->rootContext()->setContextProperty(QStringLiteral("regionsFixture"), fixture_);
    engine->rootContext()->setContextProperty(QStringLiteral("artefactDir"), QStringLiteral(RAVU_ARTEFACT_DIR));
  }

 private:
  UiState *state_ = nullptr;
  UiText *text_ = nullptr;
  Fixture *fixture_ = nullptr;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(regions, Setup)

#include "forms_test_main.moc"
