#include "text/translate.h"

#include <array>
#include <string>

#include "linux/log.h"
#include "ravu/json_read.h"

// Generated from texts.json at build time.
extern const char ravu_text_table_json[];
extern const unsigned long ravu_text_table_json_size;

namespace ravu::desktop {
namespace {

constexpr size_t kMinKey = 2;
constexpr size_t kMaxKey = 27;

struct Row {
  std::string key;
  std::string ru;
  std::string en;
};

struct Table {
  std::vector<Row> rows;
  // Row indices by key length, so a look-up compares only keys that can match.
  std::array<std::vector<size_t>, kMaxKey + 1> by_length;
};

Table load_table() {
  Table table;
  std::string_view text(ravu_text_table_json, ravu_text_table_json_size);
  auto read = json::read(text, [](json::Reader& r) {
    std::vector<Row> rows;
    r.read_seq([&] {
      Row row;
      bool have[3] = {false, false, false};
      r.read_record("struct TextRow", {"key", "ru", "en"}, [&](size_t field) {
        std::string value = r.read_string();
        have[field] = true;
        (field == 0 ? row.key : field == 1 ? row.ru : row.en) = std::move(value);
      });
      if (!have[0] || !have[1] || !have[2]) r.fail("missing field in text row");
      if (row.key.size() < kMinKey || row.key.size() > kMaxKey)
        r.fail("key of bad length `" + row.key + "`");
      for (const auto& other : rows)
        if (other.key == row.key) r.fail("duplicate text key `" + row.key + "`");
      rows.push_back(std::move(row));
    });
    return rows;
  });
  if (!read.ok()) {
    log_ravu("таблица текстов не читается: " + read.error);
    return table;
  }
  table.rows = std::move(*read.value);
  for (size_t i = 0; i < table.rows.size(); ++i)
    table.by_length[table.rows[i].key.size()].push_back(i);
  return table;
}

const Table& table() {
  static const Table instance = load_table();
  return instance;
}

}  // namespace

std::string_view translate(int language, std::string_view key) {
  if (key.size() < kMinKey || key.size() > kMaxKey) return {};
  const Table& t = table();
  for (size_t i : t.by_length[key.size()]) {
    const Row& row = t.rows[i];
    if (row.key == key) return language == kLanguageEnglish ? row.en : row.ru;
  }
  return {};
}

std::vector<std::string_view> translate_lines(int language, std::string_view key) {
  std::string_view text = translate(language, key);
  std::vector<std::string_view> lines;
  for (;;) {
    auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

QString translate_text(int language, const QString& key) {
  QByteArray utf8 = key.toUtf8();
  std::string_view text = translate(language, std::string_view(utf8.constData(), utf8.size()));
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList translate_text_lines(int language, const QString& key) {
  QByteArray utf8 = key.toUtf8();
  QStringList out;
  for (auto line : translate_lines(language, std::string_view(utf8.constData(), utf8.size())))
    out.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  return out;
}

std::vector<std::string_view> text_keys() {
  std::vector<std::string_view> keys;
  for (const auto& row : table().rows) keys.emplace_back(row.key);
  return keys;
}

}  // namespace ravu::desktop
