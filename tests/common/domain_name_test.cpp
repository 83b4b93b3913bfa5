#include "ravu/domain_name.h"

#include <gtest/gtest.h>

namespace ravu {
namespace {

TEST(DomainName, AsciiFormTheEngineMatches) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Example.COM", "example.com"},
      {"пример.рф", "xn--e1afmkfd.xn--p1ai"},
      {"ПРИМЕР.РФ", "xn--e1afmkfd.xn--p1ai"},
      {"XN--E1AFMKFD.XN--P1AI", "xn--e1afmkfd.xn--p1ai"},
      {".рф", ".xn--p1ai"},
      {"faß.de", "xn--fa-hia.de"},  // non-transitional: ß stays a letter of its own
      {"bücher.example", "xn--bcher-kva.example"},
      {"under_score.example", "under_score.example"},
      // A name IDNA refuses stays as typed, lower-cased.
      {"а\u200d.рф", "а\u200d.рф"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(domain_to_ascii(c.in), c.out) << c.in;
    // Idempotent: converting the result again changes nothing.
    EXPECT_EQ(domain_to_ascii(domain_to_ascii(c.in)), domain_to_ascii(c.in)) << c.in;
  }
}

TEST(DomainName, SiteTextsAsRuleDomains) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  ..Name.Tld.. ", "name.tld"}, {"Пример.РФ.", "xn--e1afmkfd.xn--p1ai"}, {"example.com\u3002", "example.com"},
      {"...", ""},                      {" \t", ""},                            {"intranet", "intranet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_site_domain(c.in), c.out) << c.in;
    EXPECT_EQ(normalize_site_domain(normalize_site_domain(c.in)), c.out) << c.in;
  }
}

}  // namespace
}  // namespace ravu
