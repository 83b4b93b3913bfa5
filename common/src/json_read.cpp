#include "ravu/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ravu/unicode.h"

namespace ravu::json {
namespace {

constexpr int kMaxDepth = 128;

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Shortest text that reads back to the same double, laid out the way the
// error texts show floats: plain decimals up to 16 integer digits and down
// to 0.0001, else an exponent ("1.0", "1000000.0", "0.0001", "1e-7",
// "1.5e300", "-0.0").
std::string format_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits(sci.substr(0, e));
  if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
  int exp10 = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// A text as a debugging view shows it: in quotes, with escapes.
std::string quote_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char b[16];
          std::snprintf(b, sizeof b, "\\u{%x}", c);
          out += b;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

}  // namespace

Reader::Reader(std::string_view text, bool positions) : text_(text), positions_(positions) {}

void Reader::fail_at(std::string message, std::size_t index) {
  if (positions_) {
    if (index > text_.size()) index = text_.size();
    std::string_view before = text_.substr(0, index);
    auto nl = before.rfind('\n');
    std::size_t start_of_line = nl == std::string_view::npos ? 0 : nl + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < start_of_line; ++i)
      if (text_[i] == '\n') ++line;
    message += " at line " + std::to_string(line) + " column " + std::to_string(index - start_of_line);
  }
  throw ReadError{std::move(message)};
}

void Reader::fail_here(std::string message) { fail_at(std::move(message), pos_); }

void Reader::fail_peek(std::string message) {
  fail_at(std::move(message), std::min(text_.size(), pos_ + 1));
}

void Reader::fail(std::string message) { fail_here(std::move(message)); }

void Reader::fail_closing(std::string message, char close) {
  auto c = peek_ws();
  if (c && *c == static_cast<unsigned char>(close)) ++pos_;
  fail_here(std::move(message));
}

void Reader::fail_type(const std::string& found, std::string_view expected) {
  fail_here("invalid type: " + found + ", expected " + std::string(expected));
}

std::optional<unsigned char> Reader::peek_ws() {
  while (pos_ < text_.size() && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  if (pos_ >= text_.size()) return std::nullopt;
  return static_cast<unsigned char>(text_[pos_]);
}

void Reader::enter() {
  if (++depth_ > kMaxDepth) fail_peek("recursion limit exceeded");
}

Kind Reader::peek_kind() {
  auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  switch (*c) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (*c == '-' || is_digit(*c)) return Kind::Number;
      fail_peek("expected value");
  }
}

bool Reader::next_is_null() {
  auto c = peek_ws();
  return c && *c == 'n';
}

void Reader::expect_ident(std::string_view rest) {
  ++pos_;  // the first letter, already looked at
  for (char want : rest) {
    if (pos_ >= text_.size()) fail_here("EOF while parsing a value");
    char got = text_[pos_++];
    if (got != want) fail_here("expected ident");
  }
}

// `validate` is off for values that are only skipped: their escapes are
// checked for form but not for pairing, and a control character is reported
// before it rather than on it.
void Reader::parse_string_into(std::string* out, bool validate) {
  ++pos_;  // opening quote
  for (;;) {
    std::size_t run = pos_;
    while (run < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[run]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++run;
    }
    if (run > pos_) {
      std::string_view chunk = text_.substr(pos_, run - pos_);
      if (!unicode::is_valid_utf8(chunk)) {
        pos_ = run;
        fail_here("invalid unicode code point");
      }
      if (out) out->append(chunk);
      pos_ = run;
    }
    if (pos_ >= text_.size()) fail_here("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return;
    }
    if (c < 0x20) {
      if (validate) ++pos_;
      fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // Backslash escape.
    ++pos_;
    if (pos_ >= text_.size()) fail_here("EOF while parsing a string");
    unsigned char e = static_cast<unsigned char>(text_[pos_++]);
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: fail_here("invalid escape");
    }
    if (simple) {
      if (out) out->push_back(simple);
      continue;
    }
    // Four hex digits; with fewer than four bytes left the text itself ends.
    auto hex4 = [this]() -> char32_t {
      if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        fail_here("EOF while parsing a string");
      }
      char32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        int h = hex_value(static_cast<unsigned char>(text_[pos_++]));
        if (h < 0) fail_here("unexpected end of hex escape");
        v = v * 16 + static_cast<char32_t>(h);
      }
      return v;
    };
    char32_t cp = hex4();
    if (!validate) continue;
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here("invalid unicode code point");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // The byte that should start the low half is consumed before the fault.
      for (char want : {'\\', 'u'}) {
        if (pos_ >= text_.size()) fail_here("EOF while parsing a string");
        if (text_[pos_++] != want) fail_here("lone leading surrogate in hex escape");
      }
      char32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail_here("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out) append_utf8(out, cp);
  }
}

Reader::Number Reader::parse_number() {
  std::size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size()) fail_here("EOF while parsing a value");
  unsigned char first = static_cast<unsigned char>(text_[pos_++]);
  if (!is_digit(first)) fail_here("invalid number");
  bool integral = true;
  if (first == '0') {
    if (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_])))
      fail_peek("invalid number");
  } else {
    while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  const std::size_t int_end = pos_;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    std::size_t digits = pos_;
    while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == digits) {
      if (pos_ >= text_.size()) fail_peek("EOF while parsing a value");
      fail_peek("invalid number");
    }
  }
  const std::size_t mantissa_end = pos_;
  // Decimal exponent of the explicit "e" part, saturated.
  long long exponent = 0;
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    bool exp_negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) exp_negative = text_[pos_++] == '-';
    if (pos_ >= text_.size()) fail_here("EOF while parsing a value");
    if (!is_digit(static_cast<unsigned char>(text_[pos_++]))) fail_here("invalid number");
    exponent = text_[pos_ - 1] - '0';
    bool mantissa_zero = true;
    for (std::size_t i = start; i < mantissa_end; ++i)
      if (text_[i] >= '1' && text_[i] <= '9') mantissa_zero = false;
    while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) {
      int digit = text_[pos_++] - '0';
      // An exponent past 32 bits is out of range at once, unless the value is
      // zero or tiny anyway.
      if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
        if (!mantissa_zero && !exp_negative) fail_here("number out of range");
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        Number zero{Number::F64, 0, 0, negative ? -0.0 : 0.0};
        return zero;
      }
      exponent = exponent * 10 + digit;
    }
    if (exp_negative) exponent = -exponent;
  }
  std::string_view lexeme = text_.substr(start, pos_ - start);
  Number n{Number::F64, 0, 0, 0.0};
  if (integral) {
    if (!negative) {
      std::uint64_t u = 0;
      auto r = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), u);
      if (r.ec == std::errc() && r.ptr == lexeme.data() + lexeme.size()) {
        n.kind = Number::U64;
        n.u = u;
        return n;
      }
    } else {
      std::int64_t i = 0;
      auto r = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), i);
      // "-0" is the float -0.0, not the integer 0.
      if (r.ec == std::errc() && r.ptr == lexeme.data() + lexeme.size() && i != 0) {
        n.kind = Number::I64;
        n.i = i;
        return n;
      }
    }
  }
  double d = 0.0;
  auto r = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large, or so small that it reads as zero: tell them apart by the
    // decimal exponent of the first significant digit.
    long long lead = 0;
    bool found = false;
    for (std::size_t i = start + (negative ? 1 : 0); i < mantissa_end && !found; ++i) {
      if (text_[i] == '.') continue;
      if (text_[i] != '0') {
        found = true;
        lead = i < int_end ? static_cast<long long>(int_end - i) - 1
                           : -static_cast<long long>(i - int_end);
      }
    }
    if (found && lead + exponent > 0) fail_here("number out of range");
    d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || std::isinf(d)) {
    fail_here("number out of range");
  }
  n.f = d;
  return n;
}

// A skipped number is checked for form only, and its faults are all
// "invalid number".
void Reader::ignore_number() {
  if (text_[pos_] == '-') ++pos_;
  if (pos_ >= text_.size()) fail_here("invalid number");
  unsigned char first = static_cast<unsigned char>(text_[pos_++]);
  if (first == '0') {
    if (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_])))
      fail_peek("invalid number");
  } else if (is_digit(first)) {
    while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  } else {
    fail_here("invalid number");
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    std::size_t digits = ++pos_;
    while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == digits) fail_peek("invalid number");
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) fail_here("invalid number");
    if (!is_digit(static_cast<unsigned char>(text_[pos_++]))) fail_here("invalid number");
    while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
}

void Reader::skip_value(bool ignore) {
  Kind k = peek_kind();
  switch (k) {
    case Kind::Null: expect_ident("ull"); return;
    case Kind::Bool:
      if (text_[pos_] == 't')
        expect_ident("rue");
      else
        expect_ident("alse");
      return;
    case Kind::Number:
      if (ignore)
        ignore_number();
      else
        parse_number();
      return;
    case Kind::String: parse_string_into(nullptr, !ignore); return;
    case Kind::Array: read_seq([this, ignore] { skip_value(ignore); }); return;
    case Kind::Object: {
      enter();
      ++pos_;
      for (bool first = true; next_item('}', first); first = false) {
        read_member_key(nullptr, !ignore);
        read_member_colon();
        skip_value(ignore);
      }
      ++pos_;
      leave();
      return;
    }
  }
}

std::string Reader::describe_next_and_skip() {
  Kind k = peek_kind();
  switch (k) {
    case Kind::Null: expect_ident("ull"); return "null";
    case Kind::Bool:
      if (text_[pos_] == 't') {
        expect_ident("rue");
        return "boolean `true`";
      }
      expect_ident("alse");
      return "boolean `false`";
    case Kind::Number: {
      Number n = parse_number();
      if (n.kind == Number::U64) return "integer `" + std::to_string(n.u) + "`";
      if (n.kind == Number::I64) return "integer `" + std::to_string(n.i) + "`";
      return "floating point `" + format_float(n.f) + "`";
    }
    case Kind::String: {
      std::string s;
      parse_string_into(&s);
      return "string " + quote_text(s);
    }
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "";
}

bool Reader::read_bool() {
  if (peek_kind() == Kind::Bool) {
    bool v = text_[pos_] == 't';
    expect_ident(v ? "rue" : "alse");
    return v;
  }
  fail_type(describe_next_and_skip(), "a boolean");
}

std::uint64_t Reader::read_u64() {
  if (peek_kind() == Kind::Number) {
    Number n = parse_number();
    if (n.kind == Number::U64) return n.u;
    if (n.kind == Number::I64)
      fail_here("invalid value: integer `" + std::to_string(n.i) + "`, expected u64");
    fail_type("floating point `" + format_float(n.f) + "`", "u64");
  }
  fail_type(describe_next_and_skip(), "u64");
}

std::int64_t Reader::read_i64() {
  if (peek_kind() == Kind::Number) {
    Number n = parse_number();
    if (n.kind == Number::I64) return n.i;
    if (n.kind == Number::U64) {
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(n.u);
      fail_here("invalid value: integer `" + std::to_string(n.u) + "`, expected i64");
    }
    fail_type("floating point `" + format_float(n.f) + "`", "i64");
  }
  fail_type(describe_next_and_skip(), "i64");
}

double Reader::read_f64() {
  if (peek_kind() == Kind::Number) {
    Number n = parse_number();
    if (n.kind == Number::U64) return static_cast<double>(n.u);
    if (n.kind == Number::I64) return static_cast<double>(n.i);
    return n.f;
  }
  fail_type(describe_next_and_skip(), "f64");
}

std::string Reader::read_string() {
  if (peek_kind() == Kind::String) {
    std::string s;
    parse_string_into(&s);
    return s;
  }
  fail_type(describe_next_and_skip(), "a string");
}

void Reader::read_null() {
  if (peek_kind() == Kind::Null) {
    expect_ident("ull");
    return;
  }
  fail_type(describe_next_and_skip(), "unit");
}

bool Reader::next_item(unsigned char close, bool first) {
  const bool list = close == ']';
  auto c = peek_ws();
  if (!c) fail_peek(list ? "EOF while parsing a list" : "EOF while parsing an object");
  if (*c == close) return false;
  if (!first) {
    if (*c != ',') fail_peek(list ? "expected `,` or `]`" : "expected `,` or `}`");
    ++pos_;
    c = peek_ws();
    if (!c) fail_peek("EOF while parsing a value");
    if (*c == close) fail_peek("trailing comma");
  }
  return true;
}

void Reader::read_member_key(std::string* key, bool check) {
  if (text_[pos_] != '"') fail_peek("key must be a string");
  parse_string_into(key, check);
}

void Reader::read_member_colon() {
  auto colon = peek_ws();
  if (!colon) fail_peek("EOF while parsing an object");
  if (*colon != ':') fail_peek("expected `:`");
  ++pos_;
}

void Reader::read_seq(const std::function<void()>& element) {
  if (peek_kind() != Kind::Array) fail_type(describe_next_and_skip(), "a sequence");
  enter();
  ++pos_;
  for (bool first = true; next_item(']', first); first = false) {
    element();
  }
  ++pos_;
  leave();
}

std::vector<std::string> Reader::read_string_list() {
  std::vector<std::string> out;
  read_seq([&] { out.push_back(read_string()); });
  return out;
}

void Reader::read_record(std::string_view name, std::initializer_list<std::string_view> fields,
                         const std::function<void(std::size_t)>& on_field, std::size_t required) {
  Kind k = peek_kind();
  const std::vector<std::string_view> names(fields);
  if (k == Kind::Object) {
    enter();
    ++pos_;
    std::vector<bool> seen(names.size(), false);
    std::vector<std::string> other_keys;
    for (bool first = true; next_item('}', first); first = false) {
      std::string key;
      read_member_key(&key, true);
      std::size_t index = names.size();
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == key) index = i;
      if (index < names.size()) {
        if (seen[index]) fail_closing("duplicate field `" + key + "`", '}');
        seen[index] = true;
      } else {
        // A key given twice is refused even when the record has no such field.
        if (std::find(other_keys.begin(), other_keys.end(), key) != other_keys.end())
          fail_closing("duplicate field `" + key + "`", '}');
        other_keys.push_back(key);
      }
      read_member_colon();
      if (index < names.size())
        on_field(index);
      else
        skip_value(true);
    }
    for (std::size_t i = 0; i < required && i < names.size(); ++i)
      if (!seen[i]) fail_closing("missing field `" + std::string(names[i]) + "`", '}');
    ++pos_;  // closing brace
    leave();
    return;
  }
  if (k == Kind::Array) {
    enter();
    ++pos_;
    std::size_t count = 0;
    for (; count < names.size() && next_item(']', count == 0); ++count) {
      on_field(count);
    }
    if (count < required)
      fail_closing("invalid length " + std::to_string(count) + ", expected " + std::string(name) +
                       " with " + std::to_string(names.size()) + " elements",
                   ']');
    auto c = peek_ws();
    if (!c) fail_peek("EOF while parsing a list");
    if (*c == ']') {
      ++pos_;
      leave();
      return;
    }
    if (!positions_) {
      // Read from an already parsed value: count what is left.
      std::size_t total = count;
      while (true) {
        c = peek_ws();
        if (!c || *c == ']') break;
        if (*c == ',') ++pos_;
        skip_value();
        ++total;
      }
      fail_here("invalid length " + std::to_string(total) + ", expected fewer elements in array");
    }
    if (*c == ',') {
      ++pos_;
      c = peek_ws();
      if (c && *c == ']') fail_peek("trailing comma");
    }
    fail_peek("trailing characters");
  }
  fail_type(describe_next_and_skip(), name);
}

std::string_view Reader::read_raw() {
  peek_kind();
  std::size_t start = pos_;
  skip_value();
  return text_.substr(start, pos_ - start);
}

nlohmann::json Reader::read_any() {
  std::string_view raw = read_raw();
  return nlohmann::json::parse(raw.begin(), raw.end(), nullptr, false);
}

void Reader::finish() {
  if (peek_ws()) fail_peek("trailing characters");
}

std::string Reader::describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case nlohmann::json::value_t::string: return "string " + quote_text(value.get<std::string>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace ravu::json
