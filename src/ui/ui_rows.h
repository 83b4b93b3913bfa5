// Row records of the UiState lists; QML reads them through the `item` role.
#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>

namespace ravu::desktop {

// One row of the region list, and the dashboard's selected region.
struct RegionRow {
  Q_GADGET
  Q_PROPERTY(QString city MEMBER city)
  Q_PROPERTY(QString flag_text MEMBER flag_text)
  Q_PROPERTY(QString header MEMBER header)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QImage flag MEMBER flag)
  Q_PROPERTY(qint64 id MEMBER id)
  Q_PROPERTY(bool globe MEMBER globe)
  Q_PROPERTY(bool has_flag MEMBER has_flag)
  Q_PROPERTY(bool is_premium MEMBER is_premium)
  Q_PROPERTY(bool youtube_ad_free MEMBER youtube_ad_free)

 public:
  QString city;
  QString flag_text;
  QString header;
  QString name;
  QImage flag;  // premultiplied; null when the row has no flag image
  qint64 id = 0;  // kept whole: region ids are 64-bit
  bool globe = false;
  bool has_flag = false;
  bool is_premium = false;
  bool youtube_ad_free = false;

  bool operator==(const RegionRow &other) const = default;
};

// One application or site rule of the routing page.
struct RuleRow {
  Q_GADGET
  Q_PROPERTY(QString key MEMBER key)
  Q_PROPERTY(QString label MEMBER label)

 public:
  QString key;  // the stored value: exe path, site entry, service key or preset
  QString label;

  bool operator==(const RuleRow &other) const = default;
};

// One scanned application offered by the routing page's picker.
struct AppChoiceRow {
  Q_GADGET
  Q_PROPERTY(QString letter MEMBER letter)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString exe_path MEMBER exe_path)
  Q_PROPERTY(QImage icon MEMBER icon)
  Q_PROPERTY(bool chosen MEMBER chosen)
  Q_PROPERTY(bool has_icon MEMBER has_icon)

 public:
  QString letter;
  QString name;
  QString exe_path;
  QImage icon;
  bool chosen = false;
  bool has_icon = false;

  bool operator==(const AppChoiceRow &other) const = default;
};

}  // namespace ravu::desktop

Q_DECLARE_METATYPE(ravu::desktop::RegionRow)
Q_DECLARE_METATYPE(ravu::desktop::RuleRow)
Q_DECLARE_METATYPE(ravu::desktop::AppChoiceRow)
