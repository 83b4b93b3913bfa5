#include <gtest/gtest.h>

#include <string>

#include "ravu/json_read.h"

using ravu::json::Reader;

namespace {

struct Req {
  std::uint64_t id = 0;
  std::string method;
  std::string params = "null";
};

ravu::json::Result<Req> read_req(std::string_view text, bool positions = true) {
  return ravu::json::read(
      text,
      [](Reader& r) {
        Req q;
        r.read_record("struct Request", {"id", "method", "params"}, [&](std::size_t i) {
          if (i == 0) q.id = r.read_u64();
          if (i == 1) q.method = r.read_string();
          if (i == 2) q.params = std::string(r.read_raw());
        });
        return q;
      },
      positions);
}

struct ErrorCase {
  const char* text;
  const char* error;
};

class ReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReaderErrors, ExactText) {
  auto r = read_req(GetParam().text);
  ASSERT_FALSE(r.ok()) << GetParam().text;
  EXPECT_EQ(r.error, GetParam().error) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderErrors,
    ::testing::Values(
        ErrorCase{"{", "EOF while parsing an object at line 1 column 1"},
        ErrorCase{"{\"x\":1,\"id\":3,\"x\":[2]}", "duplicate field `x` at line 1 column 17"},
        ErrorCase{"{\"id\":1,\"id\":2,\"method\":\"ping\"}", "duplicate field `id` at line 1 column 12"},
        ErrorCase{"{\"id\":-1,\"method\":\"ping\"}",
                  "invalid value: integer `-1`, expected u64 at line 1 column 8"},
        ErrorCase{"{\"id\":1.0,\"method\":\"ping\"}",
                  "invalid type: floating point `1.0`, expected u64 at line 1 column 9"},
        ErrorCase{"42", "invalid type: integer `42`, expected struct Request at line 1 column 2"},
        ErrorCase{"\"x\"", "invalid type: string \"x\", expected struct Request at line 1 column 3"},
        ErrorCase{"{\"id\":null}", "invalid type: null, expected u64 at line 1 column 10"},
        ErrorCase{"{\"method\":5}", "invalid type: integer `5`, expected a string at line 1 column 11"},
        ErrorCase{"{\"id\":[1]}", "invalid type: sequence, expected u64 at line 1 column 6"},
        ErrorCase{"[1,\"a\",null", "EOF while parsing a list at line 1 column 11"},
        ErrorCase{"[1,\"a\",null,4]", "trailing characters at line 1 column 13"},
        ErrorCase{"{\"id\" 1}", "expected `:` at line 1 column 7"},
        ErrorCase{"{\"id\":1 \"m\"}", "expected `,` or `}` at line 1 column 9"},
        ErrorCase{"{\"params\":[1 2]}", "expected `,` or `]` at line 1 column 14"},
        ErrorCase{"{\"params\":tru}", "expected ident at line 1 column 14"},
        ErrorCase{"{\"params\":x}", "expected value at line 1 column 11"},
        ErrorCase{"{id:1}", "key must be a string at line 1 column 2"},
        ErrorCase{"{\"method\":\"a\\qb\"}", "invalid escape at line 1 column 14"},
        ErrorCase{"{\"id\":01}", "invalid number at line 1 column 8"},
        ErrorCase{"{\"id\":1e999}", "number out of range at line 1 column 11"},
        ErrorCase{"{\"method\":\"\\udc00\"}", "invalid unicode code point at line 1 column 17"},
        ErrorCase{"{\"method\":\"a\x01\"}",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
        ErrorCase{"{\"method\":\"\\ud800x\"}", "lone leading surrogate in hex escape at line 1 column 18"},
        ErrorCase{"{\"method\":\"\\ud800\\n\"}", "lone leading surrogate in hex escape at line 1 column 19"},
        ErrorCase{"{\"method\":\"\\u12\"}", "unexpected end of hex escape at line 1 column 16"},
        ErrorCase{"{\"method\":\"\\u1}", "EOF while parsing a string at line 1 column 15"},
        ErrorCase{"{\"id\":1,}", "trailing comma at line 1 column 9"},
        ErrorCase{"{\"params\":[1,]}", "trailing comma at line 1 column 14"},
        ErrorCase{"{\"id\":1} x", "trailing characters at line 1 column 10"},
        ErrorCase{"{\"method\":\"abc", "EOF while parsing a string at line 1 column 14"},
        ErrorCase{"{\"id\":", "EOF while parsing a value at line 1 column 6"},
        ErrorCase{"{\n\"id\":\n-1}", "invalid value: integer `-1`, expected u64 at line 3 column 2"},
        // Floats are shown in their shortest form, plain between 1e-5 and 1e16.
        ErrorCase{"{\"id\":-0}", "invalid type: floating point `-0.0`, expected u64 at line 1 column 8"},
        ErrorCase{"{\"id\":1e6}", "invalid type: floating point `1000000.0`, expected u64 at line 1 column 9"},
        ErrorCase{"{\"id\":0.0001}", "invalid type: floating point `0.0001`, expected u64 at line 1 column 12"},
        ErrorCase{"{\"id\":-15e-8}", "invalid type: floating point `-1.5e-7`, expected u64 at line 1 column 12"},
        ErrorCase{"{\"id\":1e16}", "invalid type: floating point `1e16`, expected u64 at line 1 column 10"},
        ErrorCase{"{\"id\":18446744073709551616}",
                  "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 26"},
        ErrorCase{"{\"id\":1e-400}", "invalid type: floating point `0.0`, expected u64 at line 1 column 12"},
        // Too large however it is written; an endless exponent fails where it passes 32 bits.
        ErrorCase{"{\"id\":100000000000000000000e300}", "number out of range at line 1 column 31"},
        ErrorCase{"{\"id\":1e99999999999}", "number out of range at line 1 column 18"},
        // A record's own faults are placed after the white space and the closing bracket.
        ErrorCase{"{\"id\":1,\"id\" }", "duplicate field `id` at line 1 column 14"},
        // Skipped values are checked for form only.
        ErrorCase{"{\"x\":1.", "invalid number at line 1 column 7"},
        ErrorCase{"{\"x\":-", "invalid number at line 1 column 6"},
        ErrorCase{"{\"x\":\"a\x01\"}",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"}));

TEST(Reader, DefaultsSkipsAndArrays) {
  auto a = read_req("{\"id\":5}");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value->id, 5u);
  EXPECT_EQ(a.value->method, "");
  EXPECT_EQ(a.value->params, "null");

  auto b = read_req("{\"method\":\"ping\",\"id\":3,\"extra\":[1,{\"a\":null}]}");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.value->id, 3u);
  EXPECT_EQ(b.value->method, "ping");

  auto c = read_req("[9,\"is_connected\"]");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.value->id, 9u);
  EXPECT_EQ(c.value->method, "is_connected");

  auto d = read_req("{\"id\":18446744073709551615,\"params\":{\"a\" : [1, 2.5e3]}}");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.value->id, 18446744073709551615ull);
  EXPECT_EQ(d.value->params, "{\"a\" : [1, 2.5e3]}");

  // Keys the record lacks may hold any well-formed value.
  auto skipped = read_req("{\"x\":[1e400,\"\\ud800\",-0.5e-999],\"id\":2}");
  ASSERT_TRUE(skipped.ok()) << skipped.error;
  EXPECT_EQ(skipped.value->id, 2u);

  auto e = read_req("{\"method\":\"\\u0442\\ud83d\\ude00\\n\"}");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value->method, "т😀\n");
}

TEST(Reader, DepthLimit) {
  auto nest = [](int depth) {
    return "{\"params\":" + std::string(static_cast<size_t>(depth - 1), '[') +
           std::string(static_cast<size_t>(depth - 1), ']') + "}";
  };
  EXPECT_TRUE(read_req(nest(128)).ok());
  auto deep = read_req(nest(129));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error, "recursion limit exceeded at line 1 column 138");
}

TEST(Reader, ValueModeHasNoPositionAndCountsLength) {
  auto r = read_req("[1,\"a\",null,4,5,6]", false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error, "invalid length 6, expected fewer elements in array");
  auto t = read_req("null", false);
  EXPECT_EQ(t.error, "invalid type: null, expected struct Request");
  auto dup = read_req("{\"method\":\"a\",\"method\":\"b\"}", false);
  EXPECT_EQ(dup.error, "duplicate field `method`");
}

TEST(Reader, RequiredField) {
  auto read_service = [](std::string_view text) {
    return ravu::json::read(text, [](Reader& r) {
      std::string key;
      r.read_record("struct Service", {"key", "title", "aliases", "domains", "ip_cidrs", "rule_sets"},
                    [&](std::size_t i) {
                      if (i == 0)
                        key = r.read_string();
                      else
                        r.read_raw();
                    },
                    1);
      return key;
    });
  };
  EXPECT_EQ(read_service("{\"title\":\"x\"}").error, "missing field `key` at line 1 column 13");
  EXPECT_EQ(read_service("[]").error,
            "invalid length 0, expected struct Service with 6 elements at line 1 column 2");
  EXPECT_EQ(*read_service("[\"yt\"]").value, "yt");
}

}  // namespace
