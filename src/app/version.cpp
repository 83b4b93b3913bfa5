#include "app/version.h"

#include <limits>
#include <optional>

namespace ravu::desktop {
namespace {

bool is_separator(char c) { return c == '.' || c == '-' || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint64_t> parse_digits(std::string_view digits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

bool well_formed_version(std::string_view text) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == start || !parse_digits(text.substr(start, end - start))) return false;
    if (end == text.size()) return true;
    if (!is_separator(text[end])) return false;
    start = end + 1;
  }
}

std::uint64_t version_component(std::string_view text, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    std::size_t sep = start;
    while (sep < text.size() && !is_separator(text[sep])) ++sep;
    if (sep == text.size()) return 0;
    start = sep + 1;
  }
  std::size_t end = start;
  while (end < text.size() && is_digit(text[end])) ++end;
  return parse_digits(text.substr(start, end - start)).value_or(0);
}

bool compare_version(std::string_view text) {
  if (!well_formed_version(text)) return false;
  for (int n = 0; n < 4; ++n) {
    std::uint64_t mine = version_component(text, n);
    std::uint64_t built_in = version_component(kBuiltInVersion, n);
    if (mine != built_in) return mine > built_in;
  }
  return false;
}

}  // namespace ravu::desktop
