#include "ui/round_image.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ravu::desktop {

RoundImage::RoundImage(QQuickItem *parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void RoundImage::set_image(const QImage &image) {
  // Rows rebuild their records often; the same picture repaints nothing.
  if (image_.cacheKey() == image.cacheKey() && image_.isNull() == image.isNull()) return;
  image_ = image;
  emit imageChanged();
  update();
}

void RoundImage::set_fill_mode(FillMode mode) {
  if (fill_mode_ == mode) return;
  fill_mode_ = mode;
  emit fill_modeChanged();
  update();
}

void RoundImage::set_radius(qreal radius) {
  if (qFuzzyCompare(radius_ + 1, radius + 1)) return;
  radius_ = radius;
  emit radiusChanged();
  update();
}

void RoundImage::paint(QPainter *painter) {
  const QRectF box(0, 0, width(), height());
  if (image_.isNull() || box.isEmpty()) return;
  const qreal sx = box.width() / image_.width();
  const qreal sy = box.height() / image_.height();
  const qreal scale = fill_mode_ == Cover ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF drawn(image_.width() * scale, image_.height() * scale);
  const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
                      drawn.height());
  // A texture brush over the rounded shape: the edge is antialiased and
  // nothing lands outside it, as a clip path would not guarantee in software.
  QPainterPath shape;
  const qreal r = std::min({radius_, box.width() / 2, box.height() / 2});
  shape.addRoundedRect(box, r, r);
  QPainterPath picture;
  picture.addRect(target);
  shape = shape.intersected(picture);
  QBrush brush(image_);
  QTransform place;
  place.translate(target.x(), target.y());
  place.scale(scale, scale);
  brush.setTransform(place);
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->setPen(Qt::NoPen);
  painter->setBrush(brush);
  painter->drawPath(shape);
}

}  // namespace ravu::desktop
