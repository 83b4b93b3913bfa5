#include "linux/proc_status.h"

#include "linux/file_io.h"
#include "ravu/unicode.h"

namespace ravu::desktop {

std::optional<std::string> status_value(std::string_view status_text, std::string_view key) {
  if (!unicode::is_valid_utf8(status_text)) return std::nullopt;
  size_t start = 0;
  while (start <= status_text.size()) {
    size_t end = status_text.find('\n', start);
    if (end == std::string_view::npos) end = status_text.size();
    std::string_view line = status_text.substr(start, end - start);
    if (line.substr(0, key.size()) == key)
      return std::string(unicode::trim(line.substr(key.size())));
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> read_proc_status(std::string_view key) {
  auto text = read_file_bytes("/proc/self/status", 1u << 20);
  if (!text) return std::nullopt;
  return status_value(*text, key);
}

}  // namespace ravu::desktop
