#include <gtest/gtest.h>

#include "ravu/unicode.h"

using namespace ravu::unicode;

TEST(Unicode, TrimsWhiteSpaceProperty) {
  EXPECT_EQ(trim(" \t\r\n x y \r"), "x y");
  EXPECT_EQ(trim("\u00a0\u2003abc\u3000"), "abc");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \r\t"), "");
}

TEST(Unicode, FullLowerCasing) {
  EXPECT_EQ(to_lower("FireFox"), "firefox");
  EXPECT_EQ(to_lower("ТЕЛЕГРАМ"), "телеграм");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");  // expands
}

TEST(Unicode, LossyRepair) {
  EXPECT_TRUE(is_valid_utf8("héllo"));
  EXPECT_FALSE(is_valid_utf8("a\xff" "b"));
  EXPECT_EQ(to_valid_utf8("a\xff" "b"), "a\uFFFD" "b");
  EXPECT_EQ(to_valid_utf8("\xe2\x82"), "\uFFFD");  // truncated sequence: one replacement
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
}

TEST(Unicode, AsciiHelpers) {
  EXPECT_TRUE(ascii_iequals("YouTube.COM", "youtube.com"));
  EXPECT_FALSE(ascii_iequals("Ä", "ä"));
  EXPECT_TRUE(ascii_icontains("X: Operation NOT permitted", "operation not permitted"));
}
