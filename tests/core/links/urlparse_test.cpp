#include "urlparse.h"

#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ravu::core {
namespace {

// Password is optional so that "u@h" (no colon, nullopt) and "u:@h" (empty password) stay
// distinct. Rows that expect an error fill only the first two fields.
struct UrlCase {
  std::string after_scheme;
  std::string error;  // empty: success expected
  std::string host, port, username;
  std::optional<std::string> password;
  std::map<std::string, std::string> query;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << nlohmann::json(c.after_scheme).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class UrlParseTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParseTable, ParsesOrRefuses) {
  const UrlCase& c = GetParam();
  auto r = parse_share_url("https://" + c.after_scheme);
  if (!c.error.empty()) {
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, c.error);
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value->host, c.host);
  EXPECT_EQ(r.value->port, c.port);
  EXPECT_EQ(r.value->username, c.username);
  EXPECT_EQ(r.value->password, c.password);
  // Copying into a std::map lets the rows list expected pairs without depending on the order of
  // query.
  std::map<std::string, std::string> got(r.value->query.begin(), r.value->query.end());
  EXPECT_EQ(got, c.query);
}

const std::string kGarbage = "некорректная ссылка: мусор после адреса IPv6";
const std::string kUnclosed = "некорректная ссылка: незакрытая скобка в адресе IPv6";
const std::string kControl = "некорректная ссылка: управляющий символ";

// The last "@" ends the user info, so a@b@host:1 gives user a@b. The first ":" in it splits off
// the password, so u:p:q gives p:q. Ports are not range-checked here (99999 passes), and an
// unbracketed "::1" splits at its last colon into host ":" and port "1". A path is dropped, and a
// repeated key keeps its first value. In a query, "+" becomes a space while %2B stays a plus.
// Query pairs whose key or value fails to decode are dropped, "#" is kept in the host, and DEL and
// U+0085 count as control characters but U+00A0 does not.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, UrlParseTable,
    ::testing::Values(
        UrlCase{"", "", "", "", "", std::nullopt, {}},
        UrlCase{"a@b@host:1", "", "host", "1", "a@b", std::nullopt, {}},
        UrlCase{"u:p:q@h", "", "h", "", "u", "p:q", {}},
        UrlCase{"u:@h", "", "h", "", "u", "", {}},
        UrlCase{"u@h", "", "h", "", "u", std::nullopt, {}},
        UrlCase{"[2001:db8::1]:8443", "", "2001:db8::1", "8443", "", std::nullopt, {}},
        UrlCase{"[::1]", "", "::1", "", "", std::nullopt, {}},
        UrlCase{"[::1]x", kGarbage},
        UrlCase{"[::1", kUnclosed},
        UrlCase{"h:", "", "h", "", "", std::nullopt, {}},
        UrlCase{"h:44a", "некорректная ссылка: неверный порт «44a»"},
        UrlCase{"h:99999", "", "h", "99999", "", std::nullopt, {}},
        UrlCase{"::1", "", ":", "1", "", std::nullopt, {}},
        UrlCase{"h:1/some/path?x=1", "", "h", "1", "", std::nullopt, {{"x", "1"}}},
        UrlCase{"h?x=1", "", "h", "", "", std::nullopt, {{"x", "1"}}},
        UrlCase{"h?a=1&&b", "", "h", "", "", std::nullopt, {{"a", "1"}, {"b", ""}}},
        UrlCase{"h?a=1&a=2", "", "h", "", "", std::nullopt, {{"a", "1"}}},
        UrlCase{"h?k=a+b%2Bc", "", "h", "", "", std::nullopt, {{"k", "a b+c"}}},
        UrlCase{"h?k=%zz&j=1", "", "h", "", "", std::nullopt, {{"j", "1"}}},
        UrlCase{"h?k=x=y", "", "h", "", "", std::nullopt, {{"k", "x=y"}}},
        UrlCase{"h?%zz=1&k=%e2%82", "", "h", "", "", std::nullopt, {}},
        UrlCase{"%41b", "", "Ab", "", "", std::nullopt, {}},
        UrlCase{"h%4", "некорректная ссылка: обрезанная escape-последовательность в «h%4»"},
        UrlCase{"h%4g:1", "некорректная ссылка: неверная escape-последовательность в «h%4g»"},
        // Credentials are named, never quoted.
        UrlCase{"us%zz:pw@h", "некорректная ссылка: неверная escape-последовательность в имени пользователя"},
        UrlCase{"u:p%@h", "некорректная ссылка: обрезанная escape-последовательность в пароле"},
        UrlCase{"u:p%e2%82@h", "некорректная ссылка: строка не в UTF-8"},
        // Raw bytes that are no UTF-8, anywhere after the scheme.
        UrlCase{"\xff@h:1", "некорректная ссылка: строка не в UTF-8"},
        UrlCase{"u:\xc3@h:1", "некорректная ссылка: строка не в UTF-8"},
        UrlCase{"h\xfe:1", "некорректная ссылка: строка не в UTF-8"},
        UrlCase{"h:1?k=\xff", "некорректная ссылка: строка не в UTF-8"},
        UrlCase{"%ff@h", "некорректная ссылка: строка не в UTF-8"},
        UrlCase{"u%2Bx:p+q@h", "", "h", "", "u+x", "p+q", {}},
        UrlCase{"h#frag:5", "", "h#frag", "5", "", std::nullopt, {}},
        UrlCase{"h\tx", kControl},
        UrlCase{"h?k=a\nb", kControl},
        UrlCase{"h?k=\x7f", kControl},
        UrlCase{"h?k=\xc2\x85", kControl},
        UrlCase{"h?k=\xc2\xa0", "", "h", "", "", std::nullopt, {{"k", "\xc2\xa0"}}}));

// Text without a scheme separator is refused with its own text.
TEST(UrlParse, NeedsScheme) {
  auto r = parse_share_url("host:1");
  EXPECT_EQ(r.error, "некорректная ссылка: нет схемы");
  // The scheme itself is not checked for control characters.
  EXPECT_TRUE(parse_share_url("a\tb://h").ok());
}

// query_value returns an empty string both for a key given with no value and for a key absent from
// the link, so the two cannot be told apart through it.
TEST(UrlParse, QueryValueOfAbsentAndEmptyKeys) {
  auto r = parse_share_url("https://h?pbk=&sid=ab");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(query_value(*r.value, "pbk"), "");
  EXPECT_EQ(query_value(*r.value, "fp"), "");
  EXPECT_EQ(query_value(*r.value, "sid"), "ab");
}

// percent_decode leaves "+" as is, while plus_to_space turns "+" into a space before %2B decodes,
// giving "a b+". Both refuse input that is no UTF-8. The LinkPart argument names the part in
// escape errors.
TEST(UrlParse, PercentDecodeLeavesPlusAndPlainTexts) {
  EXPECT_EQ(*percent_decode("a+b", LinkPart::Host).value, "a+b");
  EXPECT_EQ(*plus_to_space("a+b%2B").value, "a b+");
  // A text without "%" is returned as it is, when it is UTF-8.
  EXPECT_EQ(*percent_decode("пароль", LinkPart::Password).value, "пароль");
  EXPECT_EQ(percent_decode("\xffpw", LinkPart::Password).error, "некорректная ссылка: строка не в UTF-8");
  EXPECT_FALSE(plus_to_space("\xff").ok());
}

// The UTF-8 check covers the whole link, scheme included.
TEST(UrlParse, SchemeOfRawBytesIsRefusedToo) {
  EXPECT_EQ(parse_share_url("\xff://h").error, "некорректная ссылка: строка не в UTF-8");
}

}  // namespace
}  // namespace ravu::core
