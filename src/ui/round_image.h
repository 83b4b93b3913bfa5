// A QImage drawn into a rounded box. Image.source cannot take a QImage, and
// shader clips do not render in the software scene graph, so the image is
// painted through a rounded clip path instead.
#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace ravu::desktop {

class RoundImage : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY imageChanged)
  Q_PROPERTY(FillMode fill_mode READ fill_mode WRITE set_fill_mode NOTIFY fill_modeChanged)
  Q_PROPERTY(qreal radius READ radius WRITE set_radius NOTIFY radiusChanged)

 public:
  // Cover: scaled until it covers the box, centred, the overflow cut away.
  // Contain: scaled until it fits inside the box, centred.
  enum FillMode { Cover, Contain };
  Q_ENUM(FillMode)

  explicit RoundImage(QQuickItem *parent = nullptr);

  QImage image() const { return image_; }
  void set_image(const QImage &image);
  FillMode fill_mode() const { return fill_mode_; }
  void set_fill_mode(FillMode mode);
  qreal radius() const { return radius_; }
  void set_radius(qreal radius);

  void paint(QPainter *painter) override;

 signals:
  void imageChanged();
  void fill_modeChanged();
  void radiusChanged();

 private:
  QImage image_;
  FillMode fill_mode_ = Cover;
  qreal radius_ = 0;
};

}  // namespace ravu::desktop
