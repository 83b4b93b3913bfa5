// The Russian/English text table of the desktop program. The rows live in
// texts.json, compiled into the program.
#pragma once

#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

namespace ravu::desktop {

inline constexpr int kLanguageRussian = 0;
inline constexpr int kLanguageEnglish = 1;

// English for language 1, Russian for every other index; the empty text for
// a key the table lacks. The texts live as long as the program.
std::string_view translate(int language, std::string_view key);
// The translated text split at every line feed; empty pieces stay, so a
// missing key gives one empty line.
std::vector<std::string_view> translate_lines(int language, std::string_view key);

// The same for the UI.
QString translate_text(int language, const QString& key);
QStringList translate_text_lines(int language, const QString& key);

// Every key of the table, in table order.
std::vector<std::string_view> text_keys();

}  // namespace ravu::desktop
