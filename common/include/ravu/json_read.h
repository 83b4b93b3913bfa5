// Strict JSON reading for every record both programs read.
//
// The reader pulls values straight from the text, so a record is read in one
// pass and a fault is reported where it is found, with the exact texts the
// protocol promises ("duplicate field `id` at line 1 column 12", ...).
// Every key of a record is optional, unknown keys are skipped, a key given
// twice is refused, and nesting is limited to 128 levels.
//
// Error positions: with `positions` on, the text of every error ends with
// " at line L column C". Records read from a value that was already parsed
// (the "params" of a request) are read from that value's raw text with
// positions off, and report too long arrays as "invalid length N, expected
// fewer elements in array".
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ravu::json {

// Thrown inside a Reader only; read() turns it into an error result.
struct ReadError {
  std::string text;
};

enum class Kind { Null, Bool, Number, String, Array, Object };

class Reader {
 public:
  Reader(std::string_view text, bool positions);

  // Kind of the next value, after white space; fails at the end of input
  // ("EOF while parsing a value") or on a byte that starts no value.
  Kind peek_kind();
  bool next_is_null();

  bool read_bool();
  std::uint64_t read_u64();
  std::int64_t read_i64();
  double read_f64();
  std::string read_string();
  void read_null();

  // null gives nullopt; anything else is read by `read_value`.
  template <class F>
  auto read_optional(F&& read_value) -> std::optional<decltype(read_value())> {
    if (next_is_null()) {
      read_null();
      return std::nullopt;
    }
    return read_value();
  }

  // A list: calls `element` once per element; `element` reads exactly one
  // value. Any other value is "invalid type: ..., expected a sequence".
  void read_seq(const std::function<void()>& element);
  std::vector<std::string> read_string_list();

  // A record named `name` ("struct Request"), from an object or from an
  // array of its values in field order. `on_field(i)` is called with the
  // index into `fields` and must read exactly one value. Unknown keys are
  // skipped; a repeated key fails with "duplicate field `k`". The first
  // `required` fields must be present: an object without one fails with
  // "missing field `k`", an array too short with "invalid length N,
  // expected <name> with <fields> elements".
  void read_record(std::string_view name, std::initializer_list<std::string_view> fields,
                   const std::function<void(std::size_t)>& on_field, std::size_t required = 0);

  // Any valid value; returns its exact text.
  std::string_view read_raw();
  // Any valid value as a generic tree (later duplicates win; use only where
  // the record has no fields of its own, e.g. an opaque "result").
  nlohmann::json read_any();

  // A custom failure at the current position ("missing field `key`").
  [[noreturn]] void fail(std::string message);

  // Only white space may follow the value.
  void finish();

  bool positions() const { return positions_; }

  // Describes a parsed value the way type errors name it: "integer `5`",
  // "string \"a\"", "sequence", "map", ...
  static std::string describe(const nlohmann::json& value);

 private:
  friend struct ReaderAccess;
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool positions_;
  bool in_record_array_ = false;

  std::optional<unsigned char> peek_ws();
  [[noreturn]] void fail_at(std::string message, std::size_t index);
  [[noreturn]] void fail_here(std::string message);  // position of the last byte read
  [[noreturn]] void fail_peek(std::string message);  // position of the byte looked at
  // A record's own fault, found inside it: reported once the white space and
  // the record's closing `close` that follow have been read.
  [[noreturn]] void fail_closing(std::string message, char close);
  [[noreturn]] void fail_type(const std::string& found, std::string_view expected);
  std::string describe_next_and_skip();
  void parse_string_into(std::string* out, bool validate = true);
  struct Number {
    enum { U64, I64, F64 } kind;
    std::uint64_t u;
    std::int64_t i;
    double f;
  };
  Number parse_number();
  void ignore_number();
  // `ignore`: the value of a key the record does not have.
  void skip_value(bool ignore = false);
  void expect_ident(std::string_view rest);
  void enter();
  void leave() { --depth_; }
};

// Result of reading a whole text: the value, or the error text.
template <class T>
struct Result {
  std::optional<T> value;
  std::string error;
  bool ok() const { return value.has_value(); }
};

// Runs `body` on a reader over `text`, then checks that nothing but white
// space follows.
template <class F>
auto read(std::string_view text, F&& body, bool positions = true)
    -> Result<std::invoke_result_t<F, Reader&>> {
  using T = std::invoke_result_t<F, Reader&>;
  Reader reader(text, positions);
  try {
    T value = body(reader);
    reader.finish();
    return Result<T>{std::move(value), {}};
  } catch (const ReadError& e) {
    return Result<T>{std::nullopt, e.text};
  }
}

}  // namespace ravu::json
