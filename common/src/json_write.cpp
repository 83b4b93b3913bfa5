#include "ravu/json_write.h"

#include <cstdint>
#include <cstring>

#include "ravu/unicode.h"

namespace ravu::json {
namespace {

std::string nlohmann_dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Eight bytes at a time: does any of them need a look (a control byte, a
// quote, a backslash or a byte of a multi-byte sequence)?
bool any_special(std::uint64_t x) {
  std::uint64_t controls = (x - kOnes * 0x20) & ~x;
  std::uint64_t quote = x ^ (kOnes * '"');
  std::uint64_t backslash = x ^ (kOnes * '\\');
  std::uint64_t quotes = (quote - kOnes) & ~quote;
  std::uint64_t backslashes = (backslash - kOnes) & ~backslash;
  return ((controls | quotes | backslashes) & kHighs) != 0 || (x & kHighs) != 0;
}

// True when the writer would put the text out unchanged between quotes.
bool needs_no_escape(const std::string& text) {
  const char* p = text.data();
  std::size_t n = text.size(), i = 0;
  bool non_ascii = false;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    if (!any_special(x)) continue;
    for (std::size_t j = i; j < i + 8; ++j) {
      auto b = static_cast<unsigned char>(p[j]);
      if (b < 0x20 || b == '"' || b == '\\') return false;
      non_ascii |= b >= 0x80;
    }
  }
  for (; i < n; ++i) {
    auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x20 || b == '"' || b == '\\') return false;
    non_ascii |= b >= 0x80;
  }
  return !non_ascii || unicode::is_valid_utf8(text);
}

void write_string(const std::string& text, std::string& out) {
  if (needs_no_escape(text)) {
    out += '"';
    out += text;
    out += '"';
  } else {
    out += nlohmann_dump(nlohmann::json(text));
  }
}

// About the length of the text: a reply of megabytes is then written into
// one buffer instead of a chain of ever larger copies.
std::size_t estimated_size(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      std::size_t n = 2;
      for (const auto& [key, item] : value.items()) n += key.size() + 4 + estimated_size(item);
      return n;
    }
    case nlohmann::json::value_t::array: {
      std::size_t n = 2;
      for (const auto& item : value) n += 1 + estimated_size(item);
      return n;
    }
    case nlohmann::json::value_t::string: return value.get_ref<const std::string&>().size() + 2;
    default: return 24;
  }
}

void write_value(const nlohmann::json& value, std::string& out) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        write_string(key, out);
        out += ':';
        write_value(item, out);
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        write_value(item, out);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string: write_string(value.get_ref<const std::string&>(), out); return;
    default: out += nlohmann_dump(value); return;
  }
}

}  // namespace

std::string dump_compact(const nlohmann::json& value) {
  std::string out;
  if (value.is_structured()) out.reserve(estimated_size(value));
  write_value(value, out);
  return out;
}

}  // namespace ravu::json
