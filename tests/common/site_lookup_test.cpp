#include <string>

#include <gtest/gtest.h>

#include "ravu/ip_text.h"
#include "ravu/service_catalogue.h"

namespace ravu {
namespace {

struct AddressCase {
  std::string text;
  bool v4;
  bool v6;
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class AddressText : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressText, WholeTextForms) {
  const AddressCase& c = GetParam();
  EXPECT_EQ(is_ipv4_text(c.text), c.v4) << c.text;
  EXPECT_EQ(is_ipv6_text(c.text), c.v6) << c.text;
  EXPECT_EQ(is_ip_text(c.text), c.v4 || c.v6) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressText,
    ::testing::Values(AddressCase{"1.2.3.4", true, false}, AddressCase{"255.255.255.255", true, false},
                      AddressCase{"0.0.0.0", true, false}, AddressCase{"256.1.1.1", false, false},
                      AddressCase{"01.2.3.4", false, false}, AddressCase{"1.2.3", false, false},
                      AddressCase{"1.2.3.4.5", false, false}, AddressCase{"1.2.3.4:80", false, false},
                      AddressCase{"1.2.3.4/", false, false}, AddressCase{"", false, false},
                      AddressCase{"1..2.3", false, false}, AddressCase{"2001:DB8::1", false, true},
                      AddressCase{"::", false, true}, AddressCase{"::ffff:1.2.3.4", false, true},
                      AddressCase{"[::1]", false, false}, AddressCase{"fe80::1%eth0", false, false},
                      AddressCase{"1:2:3:4:5:6:7:8:9", false, false}, AddressCase{"example.com", false, false},
                      AddressCase{std::string("::1\0", 4), false, false}));

TEST(FindService, KeysAndAliasesInAnyCaseAndNeverADomain) {
  const Service* youtube = find_service("youtube");
  ASSERT_NE(youtube, nullptr);
  EXPECT_EQ(youtube->key, "youtube");
  EXPECT_EQ(find_service("  YouTube "), youtube);
  const Service* telegram = find_service("telegram");
  ASSERT_NE(telegram, nullptr);
  EXPECT_EQ(find_service("TG"), telegram);
  EXPECT_EQ(find_service("Телеграм"), telegram);
  EXPECT_EQ(find_service("youtube.com"), nullptr);
  EXPECT_EQ(find_service("t.me"), nullptr);
  EXPECT_EQ(find_service(""), nullptr);
  EXPECT_EQ(find_service("   "), nullptr);
  EXPECT_EQ(find_service("no-such-service"), nullptr);
  EXPECT_EQ(&service_catalogue(), &service_catalogue());
  EXPECT_EQ(service_catalogue().size(), 48u);
}

}  // namespace
}  // namespace ravu
