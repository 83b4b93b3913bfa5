// The deployment's contact links for the forms: the messenger channel and
// the support contacts, fixed when the program is built.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ravu::desktop {

class BuildLinks : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString channel_url READ channel_url CONSTANT)
  Q_PROPERTY(QString support_messenger_handle READ support_messenger_handle CONSTANT)
  Q_PROPERTY(QString support_messenger_url READ support_messenger_url CONSTANT)
  Q_PROPERTY(QString support_mail READ support_mail CONSTANT)

 public:
  explicit BuildLinks(QObject *parent = nullptr) : QObject(parent) {}

  static QString channel_url();
  static QString support_messenger_handle();
  static QString support_messenger_url();
  static QString support_mail();
};

}  // namespace ravu::desktop
