/*
 * Checks outbound_from_link against tables. Each accepted share link must map to one exact engine
 * outbound JSON object. Each refused link must give exactly its error text and a null outbound.
 * Parameterized suites feed LinkCase, RefusedCase and SecretCase rows through one TEST_P each, and
 * PrintTo gives gtest a JSON-escaped rendering of each link. Separate tests cover the longest
 * REALITY short id, the accepted uTLS fingerprint names, query credentials that fail to decode,
 * and the RAVU_NO_UOT environment switch, which the mapping fixture clears before each row.
 */
#include "vpn/share_link.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace ravu::core {
namespace {

using nlohmann::json;

// Base64url text without padding. It is used as the REALITY pbk value in accepted rows, and with a
// trailing "=" added in a refused row.
constexpr const char* kPbk = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA";  // 32 bytes

// One accepted-mapping row. Expected is parsed with json::parse and compared as a JSON value, so
// key order and whitespace in the raw string do not matter.
struct LinkCase {
  std::string link;
  std::string expected;  // the outbound as JSON
};

// gtest calls this to name a row. Dumping the link as a JSON string with error_handler_t::replace
// escapes control characters and replaces invalid UTF-8 bytes instead of throwing, so any link
// prints.
void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << json(c.link).dump(-1, ' ', false, json::error_handler_t::replace);
}

// SetUp removes RAVU_NO_UOT so that a value left in the process environment cannot strip
// udp_over_tcp from the expected naive outbounds.
class LinkToOutbound : public ::testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override { ::unsetenv("RAVU_NO_UOT"); }
};

// The ASSERT stops a refused row and prints its error. The EXPECT compares the whole outbound, so
// any extra or missing key fails, and the actual dump is printed on a mismatch.
TEST_P(LinkToOutbound, GivesTheEngineOutbound) {
  auto r = outbound_from_link(GetParam().link);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.outbound, json::parse(GetParam().expected)) << r.outbound.dump();
}

// Builds a vless link with security=reality, the test key and fp=chrome. Extra is appended raw, so
// it must begin with "&".
std::string reality(const std::string& extra) {
  return std::string("vless://id@h.example:443?security=reality&pbk=") + kPbk + "&fp=chrome" + extra;
}

// In every row tag is "proxy" and vless gets packet_encoding xudp. Hysteria2 and hysteria default
// to port 443. Hysteria takes up 20 and down 100 when a value is 0 or does not parse, so upmbps=0
// and downmbps=x give 20 and 100, while %2B50 decodes to +50 and gives 50. Scheme, fp, obfs and
// congestion names match in any case and come out lowered, but security=TLS yields no tls block.
// For hy2, "u:" with an empty password sends "u" as the password, and insecure=yes stays false. A
// bare IP in the fragment becomes server only with TLS and a named host.
INSTANTIATE_TEST_SUITE_P(
    Mapping, LinkToOutbound,
    ::testing::Values(
        LinkCase{"vless://id@h.example:443",
                 R"({"type":"vless","tag":"proxy","server":"h.example","server_port":443,"uuid":"id","packet_encoding":"xudp"})"},
        LinkCase{"  VLESS://id@h.example:8443?type=RAW&flow=xtls-rprx-vision&security=tls&sni=s.example#name  ",
                 R"({"type":"vless","tag":"proxy","server":"h.example","server_port":8443,"uuid":"id","packet_encoding":"xudp","flow":"xtls-rprx-vision",
                     "tls":{"enabled":true,"insecure":false,"server_name":"s.example"}})"},
        // The security value is compared exactly.
        LinkCase{"vless://id@h.example:443?security=TLS&fp=chrome",
                 R"({"type":"vless","tag":"proxy","server":"h.example","server_port":443,"uuid":"id","packet_encoding":"xudp"})"},
        LinkCase{"vless://id@h.example:443?security=tls&fp=Firefox",
                 R"({"type":"vless","tag":"proxy","server":"h.example","server_port":443,"uuid":"id","packet_encoding":"xudp",
                     "tls":{"enabled":true,"insecure":false,"utls":{"enabled":true,"fingerprint":"firefox"}}})"},
        LinkCase{reality("&sid=0aBc&sni=www.example.com"),
                 std::string(R"({"type":"vless","tag":"proxy","server":"h.example","server_port":443,"uuid":"id","packet_encoding":"xudp",
                     "tls":{"enabled":true,"insecure":false,"server_name":"www.example.com","utls":{"enabled":true,"fingerprint":"chrome"},
                     "reality":{"enabled":true,"public_key":")") + kPbk + R"(","short_id":"0aBc"}}})"},
        LinkCase{reality(""),
                 std::string(R"({"type":"vless","tag":"proxy","server":"h.example","server_port":443,"uuid":"id","packet_encoding":"xudp",
                     "tls":{"enabled":true,"insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"},
                     "reality":{"enabled":true,"public_key":")") + kPbk + R"(","short_id":""}}})"},
        LinkCase{"hy2://secret@h.example",
                 R"({"type":"hysteria2","tag":"proxy","server":"h.example","server_port":443,"password":"secret",
                     "tls":{"enabled":true,"server_name":"h.example","insecure":false}})"},
        LinkCase{"HYSTERIA2://u:p@h.example:4443?sni=s.example&insecure=TRUE&obfs=Salamander&obfs-password=ob",
                 R"({"type":"hysteria2","tag":"proxy","server":"h.example","server_port":4443,"password":"p",
                     "obfs":{"type":"salamander","password":"ob"},"tls":{"enabled":true,"server_name":"s.example","insecure":true}})"},
        LinkCase{"hy2://u:@h.example?obfs=none&insecure=yes",
                 R"({"type":"hysteria2","tag":"proxy","server":"h.example","server_port":443,"password":"u",
                     "tls":{"enabled":true,"server_name":"h.example","insecure":false}})"},
        LinkCase{"hysteria://h.example:9000?upmbps=0&downmbps=x&auth=a&obfsParam=o&peer=p.example&insecure=1&alpn=h3,,h2,",
                 R"({"type":"hysteria","tag":"proxy","server":"h.example","server_port":9000,"up_mbps":20,"down_mbps":100,"auth_str":"a","obfs":"o",
                     "tls":{"enabled":true,"server_name":"p.example","insecure":true,"alpn":["h3","h2"]}})"},
        LinkCase{"HYSTERIA://h.example?upmbps=%2B50&downmbps=200&alpn=,",
                 R"({"type":"hysteria","tag":"proxy","server":"h.example","server_port":443,"up_mbps":50,"down_mbps":200,
                     "tls":{"enabled":true,"server_name":"h.example","insecure":false}})"},
        // One sign at most; anything else does not parse and takes the default.
        LinkCase{"hysteria://h.example?upmbps=%2B-5&downmbps=--3",
                 R"({"type":"hysteria","tag":"proxy","server":"h.example","server_port":443,"up_mbps":20,"down_mbps":100,
                     "tls":{"enabled":true,"server_name":"h.example","insecure":false}})"},
        LinkCase{"naive+https://user:pw@n.example",
                 R"({"type":"naive","tag":"proxy","server":"n.example","server_port":443,"username":"user","password":"pw",
                     "tls":{"enabled":true,"server_name":"n.example"},"insecure_concurrency":2})"},
        LinkCase{"NAIVE+HTTPS://n.example:8443?uot=TRUE&quic=1&quic_congestion_control=BBR2",
                 R"({"type":"naive","tag":"proxy","server":"n.example","server_port":8443,"username":"","password":"",
                     "tls":{"enabled":true,"server_name":"n.example"},"udp_over_tcp":{"enabled":true,"version":2},
                     "quic":true,"quic_congestion_control":"bbr2"})"},
        LinkCase{"naive://u@n.example?quic_congestion_control=cubic",
                 R"({"type":"naive","tag":"proxy","server":"n.example","server_port":443,"username":"u","password":"",
                     "tls":{"enabled":true,"server_name":"n.example"},"quic_congestion_control":"cubic","insecure_concurrency":2})"},
        // A pinned address in the fragment: TLS keeps naming the host.
        LinkCase{"hy2://pw@h.example# 10.1.2.3 ",
                 R"({"type":"hysteria2","tag":"proxy","server":"10.1.2.3","server_port":443,"password":"pw",
                     "tls":{"enabled":true,"server_name":"h.example","insecure":false}})"},
        LinkCase{"vless://id@h.example:443?security=tls#2001:db8::5",
                 R"({"type":"vless","tag":"proxy","server":"2001:db8::5","server_port":443,"uuid":"id","packet_encoding":"xudp",
                     "tls":{"enabled":true,"insecure":false,"server_name":"h.example"}})"},
        LinkCase{"hysteria://h.example?peer=p.example#10.1.2.3",
                 R"({"type":"hysteria","tag":"proxy","server":"10.1.2.3","server_port":443,"up_mbps":20,"down_mbps":100,
                     "tls":{"enabled":true,"server_name":"p.example","insecure":false}})"},
        // Fragments that are no address, a server that is one, no TLS: ignored.
        LinkCase{"hy2://pw@h.example#10.1.2.3:443",
                 R"({"type":"hysteria2","tag":"proxy","server":"h.example","server_port":443,"password":"pw",
                     "tls":{"enabled":true,"server_name":"h.example","insecure":false}})"},
        LinkCase{"hy2://pw@10.9.9.9#10.1.2.3",
                 R"({"type":"hysteria2","tag":"proxy","server":"10.9.9.9","server_port":443,"password":"pw",
                     "tls":{"enabled":true,"server_name":"10.9.9.9","insecure":false}})"},
        LinkCase{"vless://id@h.example:443#10.1.2.3",
                 R"({"type":"vless","tag":"proxy","server":"h.example","server_port":443,"uuid":"id","packet_encoding":"xudp"})"},
        LinkCase{"vless://id@[2001:db8::1]:443",
                 R"({"type":"vless","tag":"proxy","server":"2001:db8::1","server_port":443,"uuid":"id","packet_encoding":"xudp"})"}));

// One refusal row. Error is compared to the whole refusal text, not to a prefix.
struct RefusedCase {
  std::string link;
  std::string error;
};

// Needed here because several rows hold raw \xff and \xfe bytes, which a plain JSON dump would
// throw on.
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << json(c.link).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Uppercases byte by byte with std::toupper. The unsigned char cast keeps bytes above 0x7f from
// reaching toupper as negative values. For example, "chrome_pq" becomes "CHROME_PQ".
std::string unicode_upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class RefusedLinks : public ::testing::TestWithParam<RefusedCase> {};

// A refusal must give the exact text and leave outbound as a null JSON value, not an empty object.
TEST_P(RefusedLinks, RefusedWithItsText) {
  auto r = outbound_from_link(GetParam().link);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, GetParam().error);
  EXPECT_TRUE(r.outbound.is_null());
}

// Shared text for links the mapping does not accept at all, including an empty link, plain https
// and a scheme that only ends in "naive".
const std::string kUnsupported = "данный тип протокола не поддерживается клиентом";

// The transport is checked before the port, so a vless link with type=ws and no port names ws, and
// GRPC is quoted lowered as «grpc». A port must lie in 1 to 65535 and is quoted as written, even
// at 23 digits. An empty port after ":" counts as missing. The short id "abc" is refused though
// each of its characters is hex, "zz" for not being hex, and 18 characters for length. naive+quic
// has its own text. An empty obfs-password counts as missing, the same as an absent one.
INSTANTIATE_TEST_SUITE_P(
    BadInput, RefusedLinks,
    ::testing::Values(
        RefusedCase{"trojan://pw@h.example:443", kUnsupported},
        RefusedCase{"", kUnsupported},
        RefusedCase{"https://naive.example/x", kUnsupported},
        RefusedCase{"xnaive://h.example", kUnsupported},
        RefusedCase{"NAIVE+QUIC://h.example", "naive+quic не поддерживается — используйте naive+https"},
        RefusedCase{"vless://id@h.example:443?type=ws",
                    "транспорт «ws» не поддерживается — нужен tcp (tls/reality)"},
        RefusedCase{"vless://id@h.example:443?type=GRPC",
                    "транспорт «grpc» не поддерживается — нужен tcp (tls/reality)"},
        // The transport is named before any check of host or port.
        RefusedCase{"vless://id@h.example?type=ws",
                    "транспорт «ws» не поддерживается — нужен tcp (tls/reality)"},
        RefusedCase{"hy2://pw@h.example:1x", "некорректная ссылка: неверный порт «1x»"},
        // A host holds no secret: it is still quoted.
        RefusedCase{"hy2://pw@h%zz.example", "некорректная ссылка: неверная escape-последовательность в «h%zz.example»"},
        RefusedCase{"hy2://\xff@h:1", "некорректная ссылка: строка не в UTF-8"},
        RefusedCase{"hy2://pw@h:1?sni=\xfe", "некорректная ссылка: строка не в UTF-8"},
        RefusedCase{"\xffvless://id@h:1", "некорректная ссылка: строка не в UTF-8"},
        RefusedCase{"vless://id@h.example:443?sni=a\tb", "некорректная ссылка: управляющий символ"},
        RefusedCase{"hy2://pw@:443", "некорректная ссылка: нет адреса сервера"},
        RefusedCase{"naive+https://u:p@", "некорректная ссылка: нет адреса сервера"},
        // Ports the engine would read as 0 or wrap to 16 bits.
        RefusedCase{"vless://id@h.example", "некорректная ссылка: нет порта сервера"},
        RefusedCase{"vless://id@h.example:", "некорректная ссылка: нет порта сервера"},
        RefusedCase{"vless://id@h.example:0", "некорректная ссылка: порт вне диапазона 1–65535: «0»"},
        RefusedCase{"hy2://pw@h.example:65536", "некорректная ссылка: порт вне диапазона 1–65535: «65536»"},
        RefusedCase{"naive+https://h.example:99999999999999999999999",
                    "некорректная ссылка: порт вне диапазона 1–65535: «99999999999999999999999»"},
        // REALITY needs a 32-byte key, a short id of up to 8 bytes and uTLS.
        RefusedCase{"vless://id@h.example:443?security=reality&fp=chrome",
                    "некорректная ссылка: для REALITY нужен публичный ключ (pbk)"},
        RefusedCase{"vless://id@h.example:443?security=reality&fp=chrome&pbk=abc",
                    "некорректная ссылка: неверный публичный ключ REALITY «abc»"},
        RefusedCase{std::string("vless://id@h.example:443?security=reality&fp=chrome&pbk=") + kPbk + "=",
                    std::string("некорректная ссылка: неверный публичный ключ REALITY «") + kPbk + "=»"},
        RefusedCase{std::string("vless://id@h.example:443?security=reality&fp=chrome&pbk=") + kPbk + "&sid=abc",
                    "некорректная ссылка: неверный short id REALITY «abc»"},
        RefusedCase{std::string("vless://id@h.example:443?security=reality&fp=chrome&pbk=") + kPbk +
                        "&sid=0123456789abcdef01",
                    "некорректная ссылка: неверный short id REALITY «0123456789abcdef01»"},
        RefusedCase{std::string("vless://id@h.example:443?security=reality&fp=chrome&pbk=") + kPbk + "&sid=zz",
                    "некорректная ссылка: неверный short id REALITY «zz»"},
        RefusedCase{std::string("vless://id@h.example:443?security=reality&pbk=") + kPbk,
                    "некорректная ссылка: для REALITY нужен отпечаток uTLS (fp)"},
        RefusedCase{std::string("vless://id@h.example:443?security=reality&fp=chrome120&pbk=") + kPbk,
                    "некорректная ссылка: неизвестный отпечаток uTLS «chrome120»"},
        RefusedCase{"vless://id@h.example:443?flow=xtls-rprx-direct",
                    "некорректная ссылка: неизвестный flow «xtls-rprx-direct» — поддерживается только xtls-rprx-vision"},
        RefusedCase{"hy2://pw@h.example?obfs=salamander",
                    "некорректная ссылка: для обфускации salamander нужен пароль (obfs-password)"},
        RefusedCase{"hy2://pw@h.example?obfs=SALAMANDER&obfs-password=",
                    "некорректная ссылка: для обфускации salamander нужен пароль (obfs-password)"},
        RefusedCase{"naive+https://h.example?quic=1&quic_congestion_control=vegas",
                    "некорректная ссылка: алгоритм QUIC «vegas» не поддерживается — нужен bbr, bbr2, cubic или reno"},
        RefusedCase{"hysteria://h.example?upmbps=-5", "некорректная ссылка: отрицательная скорость upmbps «-5»"},
        RefusedCase{"hysteria://h.example?downmbps=-1", "некорректная ссылка: отрицательная скорость downmbps «-1»"}));

// Sixteen hex characters is the longest short id accepted, and it is kept in its written case.
// fp=IOS is lowered to ios, and 65535 is the top of the port range.
TEST(ShareLink, MaxSixteenHexShortIdAndHighestPortAccepted) {
  auto r = outbound_from_link(std::string("vless://id@h.example:65535?security=reality&fp=IOS&pbk=") + kPbk +
                              "&sid=0123456789ABCDEF");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.outbound["server_port"], 65535);
  EXPECT_EQ(r.outbound["tls"]["utls"]["fingerprint"], "ios");
  EXPECT_EQ(r.outbound["tls"]["reality"]["short_id"], "0123456789ABCDEF");
}

// A decoding fault in a part that carries a credential names the part and
// never quotes the secret.
struct SecretCase {
  std::string link;  // "SECRET" marks the credential
  std::string error;
};

// Same escaping as the other PrintTo overloads, so rows with raw bytes print.
void PrintTo(const SecretCase& c, std::ostream* os) {
  *os << json(c.link).dump(-1, ' ', false, json::error_handler_t::replace);
}

class SecretsInLinks : public ::testing::TestWithParam<SecretCase> {};

// kBadEscape and kCutEscape end where secret_cases appends the part name. kNotUtf8 names no part
// at all.
const std::string kBadEscape = "некорректная ссылка: неверная escape-последовательность в ";
const std::string kCutEscape = "некорректная ссылка: обрезанная escape-последовательность в ";
const std::string kNotUtf8 = "некорректная ссылка: строка не в UTF-8";

// Besides the exact text, the check that "SECRET" never appears catches any error that quotes the
// raw or decoded credential.
TEST_P(SecretsInLinks, ErrorNamesThePartOnly) {
  auto r = outbound_from_link(GetParam().link);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, GetParam().error);
  EXPECT_EQ(r.error.find("SECRET"), std::string::npos);
}

// The link places of credentials, each with every decoding fault.
std::vector<SecretCase> secret_cases() {
  // Four faults per place. %zz has non-hex digits, %4 stops after one digit, %ff decodes to a lone
  // byte that is no UTF-8, and %e2%82 decodes to an unfinished multi-byte sequence.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"SECRET%zz", "bad"}, {"SECRET%4", "cut"}, {"SECRET%ff", "utf8"}, {"SECRET%e2%82", "utf8"}};
  struct Place {
    std::string before, after, part;
  };
  const std::vector<Place> places = {
      {"vless://", "@h.example:443", "имени пользователя"},
      {"hy2://", "@h.example", "имени пользователя"},
      {"hy2://user:", "@h.example", "пароле"},
      {"hysteria2://", ":@h.example", "имени пользователя"},
      {"naive+https://", ":pw@h.example", "имени пользователя"},
      {"naive+https://user:", "@h.example", "пароле"},
      {"vless://", "@h.example:443?security=tls&fp=chrome", "имени пользователя"},
  };
  std::vector<SecretCase> cases;
  // Seven places times four faults gives 28 rows, plus the one query row added below.
  for (const auto& place : places)
    for (const auto& [text, kind] : faults) {
      std::string error = kind == "bad" ? kBadEscape + place.part
                          : kind == "cut" ? kCutEscape + place.part
                                          : kNotUtf8;
      cases.push_back({place.before + text + place.after, error});
    }
  // Query values that hold a credential are dropped when they do not decode;
  // what is then missing is named, not the value.
  cases.push_back({"hy2://pw@h.example?obfs=salamander&obfs-password=SECRET%zz",
                   "некорректная ссылка: для обфускации salamander нужен пароль (obfs-password)"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Credentials, SecretsInLinks, ::testing::ValuesIn(secret_cases()));

// Query credentials that do not decode are dropped and the link is still accepted. The search runs
// over the whole dump, so neither auth nor obfs may hold any form of the value.
TEST(ShareLink, BadQueryCredentialsAreDroppedUnquoted) {
  auto r = outbound_from_link("hysteria://h.example:443?auth=SECRET%zz&obfsParam=SECRET%4");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.outbound.dump().find("SECRET"), std::string::npos);
}

// Each name must be accepted in lower and upper case and come out lowered. The second loop refuses
// near names (a trailing underscore, a dash, an extra suffix, a prefix) and quotes each as
// written.
TEST(ShareLink, EveryEngineFingerprintIsAccepted) {
  for (std::string fp : {"chrome", "firefox", "edge", "safari", "360", "qq", "ios", "android", "random",
                         "randomized", "chrome_psk", "chrome_psk_shuffle", "chrome_padding_psk_shuffle",
                         "chrome_pq", "chrome_pq_psk"}) {
    for (std::string written : {fp, unicode_upper(fp)}) {
      auto r = outbound_from_link("vless://id@h.example:443?security=tls&fp=" + written);
      ASSERT_TRUE(r.ok()) << written << ": " << r.error;
      EXPECT_EQ(r.outbound["tls"]["utls"]["fingerprint"], fp);
    }
  }
  for (std::string fp : {"chrome_", "chrome-pq", "chrome_pq_psk_shuffle", "hellochrome_auto"})
    EXPECT_EQ(outbound_from_link("vless://id@h.example:443?security=tls&fp=" + fp).error,
              "некорректная ссылка: неизвестный отпечаток uTLS «" + fp + "»");
}

// Only the exact value "1" removes udp_over_tcp; unset, empty, "true" and " 1" all keep it. setenv
// overwrites on each pass, and the variable is removed at the end so that later tests start clean.
TEST(ShareLink, NoUotSwitchesOffOnlyForExactlyOne) {
  const std::string link = "naive+https://h.example?uot=1";
  struct {
    const char* value;
    bool uot;
  } cases[] = {{nullptr, true}, {"", true}, {"1", false}, {"true", true}, {" 1", true}};
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("RAVU_NO_UOT", c.value, 1);
    else
      ::unsetenv("RAVU_NO_UOT");
    auto r = outbound_from_link(link);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.outbound.contains("udp_over_tcp"), c.uot) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("RAVU_NO_UOT");
}

}  // namespace
}  // namespace ravu::core
