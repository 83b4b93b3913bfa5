// What a screen reader finds in a form: the accessible tree of the form's
// window, walked from the window down as a bridge would, with the
// toolkit's accessibility switched on. Exposed to every Qt Quick Test runner
// as `accessibleTree`.
#pragma once

#include <QObject>
#include <QVariantList>

class QQuickItem;

namespace ravu::desktop::test {

class AccessibleTree : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // [role, name] of every shown node that belongs to `item` or to an item
  // below it, in tree order; the role is the toolkit's name for it
  // ("StaticText", "EditableText", ...).
  Q_INVOKABLE QVariantList nodes(QQuickItem *item) const;
};

}  // namespace ravu::desktop::test
