#include "ravu/build_settings.h"
#include "vpn/engine_config.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"
#include "vpn/share_link.h"

namespace ravu::core {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using Texts = std::vector<std::string>;

constexpr const char* kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::uint16_t kPort = 9787;

json outbound(const std::string& link) {
  auto r = outbound_from_link(link);
  EXPECT_TRUE(r.ok()) << r.error;
  return r.outbound;
}

class EngineConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("RAVU_ENGINE_LOG");
    ::unsetenv("RAVU_NO_UOT");
    config_path_ = dir_.file("data/vpn_config.json");
    engine_path_ = dir_.file("engine/ravuengine");
    std::filesystem::create_directories(dir_.file("engine"));
  }
  void TearDown() override { ::unsetenv("RAVU_ENGINE_LOG"); }

  void add_geo(const std::string& name) { dir_.write("data/geo/" + name, "SRS"); }

  json document(const json& out, const RoutingPlan& plan, const std::string& resolver = "") {
    return engine_config_document(out, plan, kSecret, kPort, resolver, config_path_, engine_path_);
  }

  // Writes the file and compares it byte for byte with
  // tests/core/links/golden/<name>.json, in which the data directory and the
  // deployment settings stand as placeholders.
  void expect_golden(const std::string& name, const json& out, const RoutingPlan& plan,
                     const std::string& resolver = "") {
    auto r = build_engine_config(out, plan, kSecret, kPort, resolver, config_path_, engine_path_);
    ASSERT_TRUE(r.ok()) << r.error;
    std::string written = test::read_file(config_path_);
    EXPECT_EQ(written, r.text);
    const std::vector<std::pair<std::string, std::string>> placeholders = {
        {"@DATA@", dir_.file("data")},
        {"\"@SERVICE_SUFFIXES@\"", document(out, plan)["dns"]["rules"][2]["domain_suffix"].dump()},
        {"@REMOTE_DNS@", ravu::build::kEngineRemoteDns}};
    std::string golden_path = std::string(RAVU_TEST_DATA_DIR) + "/golden/" + name + ".json";
    std::string golden = std::filesystem::exists(golden_path) ? test::read_file(golden_path) : "";
    std::string expected = golden;
    for (const auto& [from, to] : placeholders) replace_all(expected, from, to);
    if (written != expected) {
      std::string portable = written;
      for (const auto& [from, to] : placeholders) replace_all(portable, to, from);
      // Left beside the test binary for review.
      std::ofstream(std::string(RAVU_BIN_DIR) + "/" + name + ".actual.json") << portable;
    }
    EXPECT_EQ(written, expected) << name;
    if (!golden.empty()) {
      EXPECT_EQ(json::parse(written), json::parse(expected)) << name;
    }
  }

  static void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
  }

  test::TempDir dir_;
  std::string config_path_;
  std::string engine_path_;
};

RoutingPlan selected_plan() {
  RoutingPlan plan;
  plan.selected = true;
  plan.process_names = {"Viewer", "a.b+c"};
  plan.process_paths = {"/usr/bin/Viewer", "/opt/My App/a.b+c"};
  plan.app_dirs = {"/opt/My App//"};
  plan.domains = {"example.org", "telegram.org"};
  plan.domain_suffixes = {".example.org", ".telegram.org"};
  plan.ip_cidrs = {"91.108.4.0/22", "10.0.0.1/32", "2001:db8::/32", "10.0.0.1/32"};
  plan.rule_set_names = {"telegram", "missing"};
  return plan;
}

TEST_F(EngineConfig, GoldenEverywhereWithEmptyPlan) {
  expect_golden("everywhere_empty", outbound("vless://id@srv.example:443?security=tls&sni=srv.example"), {});
}

TEST_F(EngineConfig, GoldenSelectedWithAppsSitesServicesAndAddresses) {
  add_geo("geosite-telegram.srs");
  expect_golden("selected_full", outbound("hy2://pw@203.0.113.5:8443?sni=srv.example"), selected_plan(),
                "192.168.1.1");
}

TEST_F(EngineConfig, GoldenRuPresetWithOnlyTheAddressFile) {
  add_geo("geoip-ru.srs");
  RoutingPlan plan;
  plan.ru_preset = true;
  expect_golden("everywhere_ru_preset", outbound("hy2://pw@srv.example"), plan);
}

TEST_F(EngineConfig, GoldenNaiveWithAndWithoutTheHelperLibrary) {
  json naive = outbound("naive+https://u:p@srv.example?uot=1");
  RoutingPlan plan;
  plan.selected = true;
  plan.domains = {"example.org"};
  plan.domain_suffixes = {".example.org"};
  ::testing::internal::CaptureStderr();
  expect_golden("naive_without_cronet", naive, plan);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[vpn] ⚠️ не найдена " + dir_.file("engine/libcronet.so") +
                     " — UDP через naive невозможен, глушим его целиком"),
            std::string::npos)
      << log;

  dir_.write("engine/libcronet.so", "");
  ::testing::internal::CaptureStderr();
  expect_golden("naive_with_cronet", naive, plan);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(EngineConfig, GoldenDebugLogLevel) {
  ::setenv("RAVU_ENGINE_LOG", "debug", 1);
  expect_golden("everywhere_debug_log", outbound("hy2://pw@srv.example"), {});
}

TEST_F(EngineConfig, LogLevelTakesOnlyExactNames) {
  struct {
    const char* value;
    const char* level;
  } cases[] = {{nullptr, "error"}, {"", "error"},     {"INFO", "error"}, {"warning", "error"}, {" info", "error"},
               {"trace", "trace"}, {"debug", "debug"}, {"info", "info"}, {"warn", "warn"},      {"error", "error"},
               {"\xff", "error"}};
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("RAVU_ENGINE_LOG", c.value, 1);
    else
      ::unsetenv("RAVU_ENGINE_LOG");
    EXPECT_EQ(document(outbound("hy2://pw@srv.example"), {})["log"]["level"], c.level)
        << (c.value ? c.value : "(unset)");
  }
}

// Each rule named by its first match key (or its action when it has none).
Texts rule_kinds(const json& rules) {
  Texts out;
  for (const auto& rule : rules) {
    std::string kind;
    for (auto& [key, value] : rule.items())
      if (key != "outbound" && key != "action" && key != "server" && key != "rewrite_ttl") {
        kind = key;
        break;
      }
    out.push_back(kind.empty() ? rule.value("action", "") : kind);
  }
  return out;
}

TEST_F(EngineConfig, RouteRuleOrder) {
  add_geo("geosite-category-ru.srs");
  add_geo("geoip-ru.srs");
  add_geo("geosite-telegram.srs");
  RoutingPlan plan = selected_plan();
  plan.ru_preset = true;
  json doc = document(outbound("hy2://pw@srv.example"), plan);
  EXPECT_THAT(rule_kinds(doc["route"]["rules"]),
              ElementsAre("sniff", "domain", "domain_suffix", "port", "protocol", "ip_cidr", "domain",
                          "ip_is_private", "ip_version", "domain", "process_name", "process_path",
                          "process_path_regex", "domain", "ip_cidr", "rule_set", "rule_set", "network",
                          "ip_cidr", "network"));
  EXPECT_THAT(rule_kinds(doc["dns"]["rules"]),
              ElementsAre("query_type", "domain", "domain_suffix", "domain", "rule_set", "rule_set"));
  const json& rules = doc["route"]["rules"];
  EXPECT_EQ(rules[15]["rule_set"], json({"geosite-ru", "geoip-ru"}));
  EXPECT_EQ(rules[16]["rule_set"], json({"geosite-telegram"}));
  for (size_t i : {10, 11, 12, 13, 14, 15, 16}) EXPECT_EQ(rules[i]["outbound"], "proxy") << i;
  EXPECT_EQ(doc["route"]["final"], "direct");
  EXPECT_EQ(doc["dns"]["final"], "dns-local");
  EXPECT_EQ(doc["dns"]["rules"][3]["server"], "dns-fake");
  EXPECT_EQ(doc["dns"]["rules"][3]["rewrite_ttl"], 1);
  // The preset's sites come after the plan's, unmerged.
  const json& sites = rules[13];
  EXPECT_EQ(sites["domain"][0], "example.org");
  EXPECT_EQ(sites["domain_suffix"].back(), ".xn--p1ai");
}

TEST_F(EngineConfig, EverywhereModeSendsMatchesAroundTheTunnel) {
  RoutingPlan plan;
  plan.process_names = {"Foo", "foo"};
  plan.domains = {"example.org"};
  plan.domain_suffixes = {".example.org"};
  json doc = document(outbound("hy2://pw@srv.example"), plan);
  const json& rules = doc["route"]["rules"];
  EXPECT_EQ(rules[10]["process_name"], json({"Foo", "foo"}));
  EXPECT_EQ(rules[11]["process_path_regex"], json({"(?i)(?:^|/)Foo$", "(?i)(?:^|/)foo$"}));
  EXPECT_EQ(rules[10]["outbound"], "direct");
  EXPECT_EQ(doc["route"]["final"], "proxy");
  EXPECT_EQ(doc["dns"]["final"], "dns-remote");
  EXPECT_EQ(doc["dns"]["rules"].back(), json::parse(R"({"query_type":["A","AAAA"],"server":"dns-fake","rewrite_ttl":1})"));
  EXPECT_EQ(doc["dns"]["rules"][3], json::parse(R"({"domain":["example.org"],"domain_suffix":[".example.org"],"server":"dns-local"})"));
}

TEST_F(EngineConfig, ProcessPatternsAndNames) {
  RoutingPlan plan;
  plan.selected = true;
  plan.app_dirs = {"/opt/My App//", "/", "C:\\Apps\\"};
  plan.process_names = {"a.b+c", "ÄPP", "äpp"};
  json rules = document(outbound("hy2://pw@srv.example"), plan)["route"]["rules"];
  EXPECT_EQ(rules[10]["process_name"], json({"a.b+c", "ÄPP", "äpp"}));
  EXPECT_EQ(rules[11]["process_path_regex"],
            json({"(?i)^/opt/My App/.*", "(?i)^/.*", "(?i)^C:\\\\Apps/.*", "(?i)(?:^|/)a\\.b\\+c$",
                  "(?i)(?:^|/)ÄPP$", "(?i)(?:^|/)äpp$"}));
  EXPECT_EQ(regex_escape("$()*+.?[\\]^{|}-é"), "\\$\\(\\)\\*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}-é");
}

TEST_F(EngineConfig, AddressesSortedAndDeduplicated) {
  RoutingPlan plan;
  plan.ip_cidrs = {"10.0.0.0/8", "1.2.3.4/32", "10.0.0.0/8"};
  json rules = document(outbound("hy2://pw@srv.example"), plan)["route"]["rules"];
  EXPECT_EQ(rules[10], json::parse(R"({"ip_cidr":["1.2.3.4/32","10.0.0.0/8"],"outbound":"direct"})"));
}

TEST_F(EngineConfig, ServerBypassRule) {
  struct {
    json server;
    json rule;  // null: no bypass rule
  } cases[] = {
      {"2001:db8::1", json::parse(R"({"ip_cidr":["2001:db8::1"],"outbound":"direct"})")},
      {"203.0.113.5", json::parse(R"({"ip_cidr":["203.0.113.5"],"outbound":"direct"})")},
      {"srv.example", json::parse(R"({"domain":["srv.example"],"outbound":"direct"})")},
      {"[2001:db8::1]", json::parse(R"({"domain":["[2001:db8::1]"],"outbound":"direct"})")},
      {"203.0.113.5:443", json::parse(R"({"domain":["203.0.113.5:443"],"outbound":"direct"})")},
      // Rule domains are matched as written: lower case, punycode.
      {"SRV.Example", json::parse(R"({"domain":["srv.example"],"outbound":"direct"})")},
      {"сервер.рф", json::parse(R"({"domain":["xn--b1afb6bcb.xn--p1ai"],"outbound":"direct"})")},
      {"", nullptr},
      {42, nullptr},
  };
  for (const auto& c : cases) {
    json out = outbound("hy2://pw@srv.example");
    out["server"] = c.server;
    json rules = document(out, {})["route"]["rules"];
    if (c.rule.is_null()) {
      EXPECT_EQ(rules[1].value("domain_suffix", json()).size(), 2u) << c.server;
      EXPECT_EQ(rules.size(), 12u) << c.server;
    } else {
      EXPECT_EQ(rules[1], c.rule) << c.server;
      EXPECT_EQ(rules.size(), 13u);
    }
    // The outbound itself goes out unchanged.
    EXPECT_EQ(document(out, {})["outbounds"][0], out);
  }
}

TEST_F(EngineConfig, UdpPolicy) {
  const json quic_only = json::parse(R"({"network":"udp","port":[443],"action":"reject"})");
  const json all_udp = json::parse(R"({"network":"udp","action":"reject"})");
  json naive_uot = outbound("naive+https://srv.example?uot=1");
  json no_type = naive_uot;
  no_type.erase("type");
  json odd_uot = naive_uot;
  odd_uot["udp_over_tcp"]["enabled"] = "true";
  struct {
    json out;
    bool cronet;
    std::optional<std::string> engine;
    json rule;
  } cases[] = {
      {outbound("vless://id@srv.example:443"), false, engine_path_, quic_only},
      {outbound("hy2://pw@srv.example"), false, engine_path_, quic_only},
      {outbound("naive+https://srv.example"), true, engine_path_, all_udp},
      {naive_uot, false, engine_path_, all_udp},
      {naive_uot, true, engine_path_, quic_only},
      {naive_uot, false, std::nullopt, quic_only},
      {odd_uot, true, engine_path_, all_udp},
      {no_type, true, engine_path_, all_udp},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_.file("engine/libcronet.so"));
    if (c.cronet) dir_.write("engine/libcronet.so", "");
    ::testing::internal::CaptureStderr();
    json rules = engine_config_document(c.out, {}, kSecret, kPort, "", config_path_, c.engine)["route"]["rules"];
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rules.back(), c.rule) << c.out.dump();
    bool warned = log.find("libcronet.so") != std::string::npos;
    EXPECT_EQ(warned, c.out == naive_uot && !c.cronet && c.engine.has_value()) << c.out.dump();
  }
}

TEST_F(EngineConfig, ResolverAndControlApi) {
  json doc = document(outbound("hy2://pw@srv.example"), {}, "10.0.0.53");
  EXPECT_EQ(doc["dns"]["servers"][1], json::parse(R"({"tag":"dns-local","type":"udp","server":"10.0.0.53"})"));
  EXPECT_EQ(document(outbound("hy2://pw@srv.example"), {})["dns"]["servers"][1],
            json::parse(R"({"tag":"dns-local","type":"local"})"));
  auto doc2 = engine_config_document(outbound("hy2://pw@srv.example"), {}, "", 40123, "", "vpn_config.json",
                                     std::nullopt);
  EXPECT_EQ(doc2["experimental"]["clash_api"], json::parse(R"({"external_controller":"127.0.0.1:40123","secret":""})"));
  EXPECT_EQ(doc2["experimental"]["cache_file"]["path"], "./vpn_cache.db");
}

TEST_F(EngineConfig, NoRuleListHoldsAnEmptyItem) {
  add_geo("geosite-telegram.srs");
  RoutingPlan plan = selected_plan();
  plan.ru_preset = true;
  json doc = document(outbound("hy2://pw@srv.example"), plan);
  for (const char* section : {"route", "dns"})
    for (const auto& rule : doc[section]["rules"])
      for (auto& [key, value] : rule.items())
        if (value.is_array()) {
          for (const auto& item : value) EXPECT_NE(item, "") << section << " " << key;
        }
}

TEST_F(EngineConfig, WrittenFileIsPrivateEvenOverAnOlderPublicOne) {
  std::filesystem::create_directories(dir_.file("data"));
  dir_.write("data/vpn_config.json", "old", 0644);
  ASSERT_EQ(::chmod(config_path_.c_str(), 0644), 0);
  auto r = build_engine_config(outbound("hy2://pw@srv.example"), {}, kSecret, kPort, "", config_path_,
                               engine_path_);
  ASSERT_TRUE(r.ok()) << r.error;
  struct stat st{};
  ASSERT_EQ(::stat(config_path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(config_path_ + ".tmp"));
  EXPECT_EQ(test::read_file(config_path_), r.text);
  EXPECT_NE(r.text.back(), '\n');
}

TEST_F(EngineConfig, WriteFailureIsReturned) {
  dir_.write("blocker", "a file where a directory should be");
  auto r = build_engine_config(outbound("hy2://pw@srv.example"), {}, kSecret, kPort, "",
                               dir_.file("blocker/vpn_config.json"), engine_path_);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.error.empty());
}

}  // namespace
}  // namespace ravu::core
