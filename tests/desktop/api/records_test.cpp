// Strict reading of the backend's reply records.
#include <gtest/gtest.h>

#include <string>

#include "api/records.h"

namespace ravu::desktop {
namespace {

TEST(CountryListTest, UnreadableBodies) {
  const char* bodies[] = {
      "",
      "  \n",
      "{}",
      "null",
      R"([{"id":1},])",
      R"([{"name":"no id"}])",
      R"([{"id":1,"name":null}])",
      R"([{"id":1,"is_premium":null}])",
      R"([{"id":3.0}])",
      R"([{"id":3e0}])",
      R"([{"id":"3"}])",
      R"([{"id":9223372036854775808}])",
      R"([{"id":1,"name":"a","name":"b"}])",
      R"([{"id":1,"sort_order":1.5}])",
      R"([{"id":1}] [])",
      R"([{"id":1}]x)",
      R"([{"id":1}, {"id":2,"city":7}])",
      "[[]]",
      R"([[1,"a","b","c","d",false,"e","f",null,null,"extra"]])",
      "<html>502</html>",
  };
  for (const char* body : bodies) EXPECT_FALSE(read_country_list(body)) << body;
}

TEST(CountryListTest, ReadableBodies) {
  auto empty = read_country_list("[]\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto only_id = read_country_list(R"([{"id":7}])");
  ASSERT_TRUE(only_id);
  ASSERT_EQ(only_id->size(), 1u);
  CountryDto expected;
  expected.id = 7;
  EXPECT_EQ(only_id->front(), expected);

  auto full = read_country_list(
      R"([{"id":-3,"name":"Германия","city":"Берлин","icon":"🇩🇪","icon_url":"https://x/de.png",)"
      R"("is_premium":true,"name_en":"Germany","city_en":"Berlin","youtube_ad_free":false,"sort_order":null,)"
      R"("extra":{"nested":[1,{"a":null}]}},)"
      R"([7,"Name","City"]])");
  ASSERT_TRUE(full);
  ASSERT_EQ(full->size(), 2u);
  const CountryDto& de = (*full)[0];
  EXPECT_EQ(de.id, -3);
  EXPECT_EQ(de.name, "Германия");
  EXPECT_EQ(de.city, "Берлин");
  EXPECT_EQ(de.icon, "🇩🇪");
  EXPECT_EQ(de.icon_url, "https://x/de.png");
  EXPECT_TRUE(de.is_premium);
  EXPECT_EQ(de.name_en, "Germany");
  EXPECT_EQ(de.city_en, "Berlin");
  EXPECT_EQ(de.youtube_ad_free, false);
  EXPECT_EQ(de.sort_order, std::nullopt);
  const CountryDto& arr = (*full)[1];
  EXPECT_EQ(arr.id, 7);
  EXPECT_EQ(arr.name, "Name");
  EXPECT_EQ(arr.city, "City");
  EXPECT_FALSE(arr.is_premium);

  auto extremes = read_country_list(R"([{"id":9223372036854775807,"sort_order":-9223372036854775808}])");
  ASSERT_TRUE(extremes);
  EXPECT_EQ(extremes->front().id, INT64_MAX);
  EXPECT_EQ(extremes->front().sort_order, INT64_MIN);
}

TEST(RecordsTest, SettingsDefaults) {
  auto empty = read_public_settings("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (PublicSettings{false, true, std::nullopt}));
  auto set = read_public_settings(
      R"({"free_registration_enabled":true,"payment_country_enabled":false,"other_countries_invite_required":true})");
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, (PublicSettings{true, false, true}));
  EXPECT_FALSE(read_public_settings(R"({"payment_country_enabled":null})"));
  EXPECT_FALSE(read_public_settings("[]x"));
}

TEST(RecordsTest, Subscription) {
  auto active = read_subscription(R"({"is_active":true})");
  ASSERT_TRUE(active);
  SubscriptionDto expected;
  expected.is_active = true;
  EXPECT_EQ(*active, expected);
  auto full = read_subscription(
      R"({"plan_id":3,"days_left":12,"renewal_at":"2027-01-02T00:00:00Z","auto_renew":true,)"
      R"("has_saved_payment_method":true,"is_active":true})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->plan_id, 3);
  EXPECT_EQ(full->days_left, 12);
  EXPECT_EQ(full->renewal_at, "2027-01-02T00:00:00Z");
  EXPECT_FALSE(read_subscription(R"({"days_left":null})"));
  EXPECT_FALSE(read_subscription(R"({"days_left":1.0})"));
}

TEST(RecordsTest, PostReplies) {
  auto auth = read_auth_response(R"({"code":"1234567890123456","extra":1})");
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->code, "1234567890123456");
  EXPECT_FALSE(read_auth_response(""));
  EXPECT_FALSE(read_auth_response(R"({"code":null})"));

  auto beat = read_heartbeat_response("{}");
  ASSERT_TRUE(beat);
  EXPECT_FALSE(beat->ok);
  EXPECT_FALSE(beat->limit);
  auto limited = read_heartbeat_response(R"({"ok":true,"device_limit_exceeded":true,"limit":3})");
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->limit, 3);

  auto link = read_link_response(R"({"vless_link":"vless://x "})");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->vless_link, "vless://x ");
  EXPECT_FALSE(read_link_response(R"({"vless_link":1})"));
}

}  // namespace
}  // namespace ravu::desktop
