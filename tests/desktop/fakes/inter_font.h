// Loads Inter from RAVU_INTER_FONT_DIR and makes it the application font, so
// that measured text sizes do not depend on the machine's fallback font.
#pragma once

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

namespace ravu::desktop::test {

inline void load_inter_font() {
  const QDir dir(QStringLiteral(RAVU_INTER_FONT_DIR));
  for (const char *face : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf"})
    if (QFontDatabase::addApplicationFont(dir.filePath(QLatin1String(face))) < 0) qFatal("cannot load %s", face);
  const QFont inter(QStringLiteral("Inter"));
  if (QFontInfo(inter).family() != QLatin1String("Inter")) qFatal("the Inter family is not available");
  QGuiApplication::setFont(inter);
}

}  // namespace ravu::desktop::test
