// The compact writer gives exactly nlohmann's text, escapes and
// replacements included.
#include "ravu/json_write.h"

#include <random>

#include <gtest/gtest.h>

namespace ravu {
namespace {

using nlohmann::json;

std::string reference(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(JsonWrite, SameTextAsTheLibrary) {
  const json values[] = {
      nullptr, true, false, 0, -5, 18446744073709551615u, 1.5, 1.0, -0.0, 1e300,
      "", "plain", "кириллица", "tab\there", "quote\"back\\slash", "\x01\x1f\x7f",
      "bad \xff byte", "cut \xe2\x82", "data:image/png;base64,iVBORw0KGgo=",
      json::array(), json::object(), json::array({1, "a", nullptr, json::array({json::object()})}),
      {{"b", 1}, {"a", {{"z\n", "y"}, {"\xff", "x"}}}, {"", json::array({"\"", 2.25})}},
  };
  for (const auto& v : values) EXPECT_EQ(ravu::json::dump_compact(v), reference(v)) << reference(v);
}

TEST(JsonWrite, RandomTextsMatch) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    int length = static_cast<int>(rng() % 12);
    for (int j = 0; j < length; ++j) {
      // Mostly printable ASCII, with controls, escapes and UTF-8 lead and
      // continuation bytes mixed in.
      static const char extras[] = {'"', '\\', '\n', '\x01', '\x7f', '\xc3', '\xa9', '\xe2', '\x82', '\xff'};
      text += rng() % 3 ? static_cast<char>(0x20 + rng() % 95) : extras[rng() % sizeof extras];
    }
    json value = {{text, text}, {"list", {text}}};
    ASSERT_EQ(ravu::json::dump_compact(value), reference(value)) << reference(value);
  }
}

}  // namespace
}  // namespace ravu
