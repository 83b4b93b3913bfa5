#include "ravu/service_catalogue.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "ravu/ip_text.h"
#include "ravu/domain_name.h"
#include "ravu/unicode.h"
#include "temp_dir.h"

namespace ravu::core {
namespace {

TEST(Catalogue, ShippedDocumentIsTheRepositoryFileAndParses) {
  // Both programs embed the one file; the embedded bytes are that file.
  EXPECT_EQ(service_catalogue_document(),
            test::read_file(std::string(RAVU_SOURCE_DIR) + "/common/data/services.json"));
  const auto& list = service_catalogue();
  ASSERT_EQ(list.size(), 48u);
  EXPECT_EQ(list.front().key, "telegram");
  EXPECT_EQ(list.back().key, "adult");
  EXPECT_EQ(list[1].title, "X (Twitter)");
  EXPECT_EQ(list.back().title, "18+");
}

TEST(Catalogue, ContentHasTheShapeTheRoutingNeeds) {
  const auto& list = service_catalogue();
  size_t domains = 0, ranges = 0, without_rule_sets = 0;
  std::set<std::string> rule_sets, keys;
  for (const auto& s : list) {
    SCOPED_TRACE(s.key);
    EXPECT_TRUE(keys.insert(s.key).second);
    EXPECT_EQ(s.key, unicode::ascii_lower(s.key));
    for (const auto& d : s.domains) {
      // The plan writes domains as the engine matches them; the catalogue
      // holds them in that form already.
      EXPECT_EQ(normalize_site_domain(d), d);
      EXPECT_NE(d.find('.'), std::string::npos);
    }
    for (const auto& a : s.aliases) EXPECT_EQ(unicode::to_lower(a), a);
    for (const auto& c : s.ip_cidrs) {
      auto slash = c.find('/');
      ASSERT_NE(slash, std::string::npos);
      EXPECT_TRUE(is_ipv4_text(c.substr(0, slash))) << c;
      EXPECT_LE(std::stoi(c.substr(slash + 1)), 32);
    }
    domains += s.domains.size();
    ranges += s.ip_cidrs.size();
    if (s.rule_sets.empty()) ++without_rule_sets;
    rule_sets.insert(s.rule_sets.begin(), s.rule_sets.end());
  }
  EXPECT_EQ(domains, 186u);
  EXPECT_EQ(ranges, 12u);
  EXPECT_EQ(without_rule_sets, 6u);
  EXPECT_EQ(rule_sets.size(), 44u);
  EXPECT_EQ(list[0].ip_cidrs.size(), 9u);
  EXPECT_EQ(list[20].key, "mexc");
  EXPECT_TRUE(list[20].rule_sets.empty());
  EXPECT_EQ(list[47].aliases.size(), 24u);
  EXPECT_EQ(list[47].domains.size(), 37u);
}

TEST(Catalogue, FirstCallsFromSeveralThreadsShareOneList) {
  std::vector<const std::vector<Service>*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &service_catalogue(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, &service_catalogue());
}

TEST(Catalogue, DocumentVariants) {
  struct {
    const char* text;
    std::optional<size_t> count;
  } cases[] = {
      {R"({"version":1,"services":[{"key":"a"},{"key":"b","rule_sets":["x"]}]})", 2},
      {R"({"version":7,"services":[{"key":"a","extra":[1,2]}]})", 1},
      {R"({"services":[{"key":"a"}],"other":{}})", 1},
      {R"({"version":1})", 0},
      {R"({"services":[{"title":"no key"}]})", std::nullopt},
      {R"({"services":[{"key":"a","key":"b"}]})", std::nullopt},
      {R"({"services":[{"key":"a"}]} trailing)", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_service_catalogue(c.text);
    ASSERT_EQ(parsed.has_value(), c.count.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->size(), *c.count);
    }
  }
  auto parsed = parse_service_catalogue(R"({"services":[{"key":"k","title":"T","aliases":["a"],
      "domains":["d.example"],"ip_cidrs":["10.0.0.0/8"]}]})");
  ASSERT_TRUE(parsed);
  const Service& s = parsed->front();
  EXPECT_EQ(s.title, "T");
  EXPECT_EQ(s.aliases, std::vector<std::string>{"a"});
  EXPECT_EQ(s.domains, std::vector<std::string>{"d.example"});
  EXPECT_EQ(s.ip_cidrs, std::vector<std::string>{"10.0.0.0/8"});
  EXPECT_TRUE(s.rule_sets.empty());
}

}  // namespace
}  // namespace ravu::core
