#include "ravu/unicode.h"

#include <algorithm>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace ravu::unicode {

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t len = static_cast<int32_t>(bytes.size());
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
  int32_t i = 0;
  while (i < len) {
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  // ICU's U8_NEXT consumes a maximal subpart of an ill-formed sequence, the
  // same unit a lossy decoder replaces by one U+FFFD.
  size_t i = 0;
  while (i < bytes.size()) {
    int32_t chunk = static_cast<int32_t>(std::min<size_t>(bytes.size() - i, 1 << 30));
    int32_t j = 0;
    while (j < chunk) {
      int32_t start = j;
      UChar32 c;
      U8_NEXT(s + i, j, chunk, c);
      if (c < 0)
        out += "\xEF\xBF\xBD";
      else
        out.append(bytes.data() + i + start, static_cast<size_t>(j - start));
    }
    i += static_cast<size_t>(chunk);
  }
  return out;
}

std::string_view trim(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t len = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < len) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, len, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  int32_t end = len;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = prev;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  int32_t word_start = -1;
  while (i < len) {
    int32_t next = i;
    UChar32 c;
    U8_NEXT(s, next, len, c);
    bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    if (space && word_start >= 0) {
      words.push_back(text.substr(static_cast<size_t>(word_start), static_cast<size_t>(i - word_start)));
      word_start = -1;
    } else if (!space && word_start < 0) {
      word_start = i;
    }
    i = next;
  }
  if (word_start >= 0) words.push_back(text.substr(static_cast<size_t>(word_start)));
  return words;
}

std::string to_lower(std::string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) == 0; });
  if (ascii) return ascii_lower(text);
  std::string valid = to_valid_utf8(text);
  UErrorCode err = U_ZERO_ERROR;
  int32_t ulen = 0;
  u_strFromUTF8(nullptr, 0, &ulen, valid.data(), static_cast<int32_t>(valid.size()), &err);
  err = U_ZERO_ERROR;
  std::u16string src(static_cast<size_t>(ulen), u'\0');
  u_strFromUTF8(reinterpret_cast<UChar*>(src.data()), ulen, nullptr, valid.data(),
                static_cast<int32_t>(valid.size()), &err);
  if (U_FAILURE(err)) return ascii_lower(text);
  std::u16string dst(src.size() * 3 + 4, u'\0');
  err = U_ZERO_ERROR;
  int32_t dlen = u_strToLower(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                              reinterpret_cast<const UChar*>(src.data()),
                              static_cast<int32_t>(src.size()), "", &err);
  if (U_FAILURE(err)) return ascii_lower(text);
  std::string out;
  int32_t olen = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &olen, reinterpret_cast<const UChar*>(dst.data()), dlen, &err);
  out.resize(static_cast<size_t>(olen));
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), olen, nullptr, reinterpret_cast<const UChar*>(dst.data()), dlen, &err);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool ascii_icontains(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (ascii_iequals(haystack.substr(i, needle.size()), needle)) return true;
  return false;
}

}  // namespace ravu::unicode
