// Host resolvers, default gateways and the bypass-resolver probes, with
// UDP DNS responders on addresses of the test's own namespace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <sys/mount.h>

#include "hostnet_support.h"
#include "temp_dir.h"
#include "vpn/sysdns.h"

using namespace ravu::core;
using namespace std::chrono_literals;
using ravu::test::TempDir;

namespace {

IpAddress ip(const char* text) { return parse_ip_address(text).value(); }

class ResolversNs : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_NAMESPACE();
    for (int i = 1; i <= 6; ++i)
      ASSERT_TRUE(hostnet::ip({"addr", "replace", "10.53.0." + std::to_string(i) + "/32", "dev", "lo"}));
  }
  void TearDown() override {
    responders_.reset();
    for (const char* table : {"main", "100"})
      hostnet::ip({"route", "flush", "table", table, "via", "192.168.0.0/24"});
  }

  // Each spec is "ADDRESS:BEHAVIOUR" (see fake_dns.py).
  void responders(const std::vector<std::string>& specs) {
    std::vector<std::string> args = {journal_path()};
    args.insert(args.end(), specs.begin(), specs.end());
    responders_ = hostnet::start_fixture("fake_dns.py", args);
    ASSERT_NE(responders_, nullptr);
  }
  std::string journal_path() const { return dir_.file("queries"); }
  std::vector<std::string> queries() const {
    std::vector<std::string> lines;
    std::ifstream in(journal_path());
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> files(const std::vector<std::string>& contents) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < contents.size(); ++i)
      paths.push_back(dir_.write("resolv" + std::to_string(i), contents[i]));
    paths.push_back(dir_.file("missing"));
    return paths;
  }

  TempDir dir_;
  std::unique_ptr<ravu::test::ChildProcess> responders_;
};

TEST_F(ResolversNs, FilesFirstThenDefaultGatewaysOfAnyTable) {
  ASSERT_TRUE(hostnet::ip({"route", "add", "default", "via", "192.168.0.1", "dev", "lo", "onlink"}));
  ASSERT_TRUE(hostnet::ip({"route", "add", "10.50.0.0/16", "via", "192.168.0.7", "dev", "lo", "onlink"}));
  ASSERT_TRUE(hostnet::ip({"route", "add", "default", "via", "192.168.0.9", "dev", "lo", "onlink", "table", "100"}));
  auto servers = system_dns_servers(
      files({"nameserver 127.0.0.53\nnameserver 10.0.0.1\n", "nameserver 10.0.0.1\nnameserver ::1\n"}));
  ASSERT_EQ(servers.size(), 6u);
  EXPECT_EQ(std::vector<IpAddress>(servers.begin(), servers.begin() + 4),
            (std::vector<IpAddress>{ip("127.0.0.53"), ip("10.0.0.1"), ip("10.0.0.1"), ip("::1")}));
  std::vector<IpAddress> gateways(servers.begin() + 4, servers.end());
  EXPECT_NE(std::find(gateways.begin(), gateways.end(), ip("192.168.0.1")), gateways.end());
  EXPECT_NE(std::find(gateways.begin(), gateways.end(), ip("192.168.0.9")), gateways.end());
  EXPECT_EQ(usable_resolver_ipv4s(servers).front(), (Ipv4{10, 0, 0, 1}));
}

TEST_F(ResolversNs, ProbeQueryAndReplyChecks) {
  responders({"10.53.0.1:answer", "10.53.0.2:servfail", "10.53.0.3:wrong_id", "10.53.0.4:short"});
  const ProbeSettings quick{.port = 53, .probe_timeout = 400ms, .deadline = 3s};
  const std::pair<std::vector<Ipv4>, std::string> cases[] = {
      {{{10, 53, 0, 1}}, "10.53.0.1"},
      {{{10, 53, 0, 2}}, "10.53.0.2"},  // SERVFAIL still answers
      {{{10, 53, 0, 3}}, ""},
      {{{10, 53, 0, 4}}, ""},
      {{{10, 53, 0, 3}, {10, 53, 0, 4}, {10, 53, 0, 2}}, "10.53.0.2"},
      {{}, ""},
  };
  for (const auto& [candidates, expected] : cases)
    EXPECT_EQ(pick_answering_resolver(candidates, quick), expected) << expected;
  auto sent = queries();
  ASSERT_FALSE(sent.empty());
  std::set<std::string> ids;
  for (const auto& q : sent) {
    // "ADDRESS 17 <hex>": random id, RD set, one root NS question.
    auto hex = q.substr(q.rfind(' ') + 1);
    EXPECT_NE(q.find(" 17 "), std::string::npos) << q;
    EXPECT_EQ(hex.substr(4), "01000001000000000000" "00" "00020001") << q;
    ids.insert(hex.substr(0, 4));
  }
  EXPECT_GT(ids.size(), 1u);
}

TEST_F(ResolversNs, FirstAnsweringInListOrderAfterSilentOnesTimeOut) {
  responders({"10.53.0.1:silent", "10.53.0.2:answer", "10.53.0.3:answer"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pick_answering_resolver({{10, 53, 0, 1}, {10, 53, 0, 2}, {10, 53, 0, 3}}), "10.53.0.2");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 1900ms);  // the silent first candidate's own 2 s
  EXPECT_LT(took, 3500ms);
}

TEST_F(ResolversNs, ProbesRunInParallel) {
  responders({"10.53.0.1:silent", "10.53.0.2:silent", "10.53.0.3:silent", "10.53.0.4:answer"});
  const ProbeSettings quick{.port = 53, .probe_timeout = 500ms, .deadline = 3s};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pick_answering_resolver({{10, 53, 0, 1}, {10, 53, 0, 2}, {10, 53, 0, 3}, {10, 53, 0, 4}}, quick),
            "10.53.0.4");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
}

TEST_F(ResolversNs, DeadlineWhileAnEarlierCandidateIsPending) {
  responders({"10.53.0.1:delay2", "10.53.0.2:answer"});
  const ProbeSettings settings{.port = 53, .probe_timeout = 3s, .deadline = 700ms};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pick_answering_resolver({{10, 53, 0, 1}, {10, 53, 0, 2}}, settings), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST_F(ResolversNs, BypassDecision) {
  responders({"10.53.0.2:answer"});
  struct Case {
    const char* name;
    std::string resolv_conf;
    std::vector<std::string> other_files;
    std::string pinned;
    std::vector<std::string> log;
  };
  const std::string found = "[vpn] системный резолвер похож на локальную заглушку — direct-домены пойдут напрямую на 10.53.0.2";
  const std::string none =
      "[vpn] системный резолвер похож на локальную заглушку, но обходной DNS не найден — direct-домены "
      "пойдут через резолвер ОС";
  const Case cases[] = {
      {"managed by systemd-resolved",
       "# This is /run/systemd/resolve/stub-resolv.conf managed by man:systemd-resolved(8).\n"
       "nameserver 127.0.0.53\n",
       {"nameserver 10.53.0.2\n"}, "", {}},
      {"stub without the comment", "nameserver 127.0.0.53\n", {"nameserver 10.53.0.2\n"}, "10.53.0.2", {found}},
      {"comment after a blank line does not count", "# generated\n\n# systemd-resolved\nnameserver 127.0.0.1\n",
       {"nameserver 10.53.0.2\n"}, "10.53.0.2", {found}},
      {"mapped and v6 loopback", "nameserver ::1\nnameserver ::ffff:127.0.0.1\n", {"nameserver 10.53.0.2\n"},
       "10.53.0.2", {found}},
      {"a real nameserver beside the stub", "nameserver 127.0.0.1\nnameserver 192.168.1.1\n",
       {"nameserver 10.53.0.2\n"}, "", {}},
      {"no nameserver at all", "search example\n", {"nameserver 10.53.0.2\n"}, "", {}},
      {"stub but no candidate", "nameserver 127.0.0.53\n", {"nameserver 127.0.1.1\n"}, "", {none}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string resolv_conf = dir_.write("etc-resolv.conf", c.resolv_conf);
    std::vector<std::string> all = {resolv_conf};
    for (const auto& other : files(c.other_files)) all.push_back(other);
    hostnet::StderrCapture capture;
    EXPECT_EQ(choose_bypass_resolver(resolv_conf, all), c.pinned);
    EXPECT_EQ(capture.messages(), c.log);
  }
}

TEST_F(ResolversNs, HostFilesByDefault) {
  EXPECT_EQ(default_resolver_files(),
            (std::vector<std::string>{"/etc/resolv.conf", "/etc/resolv.conf.dnsmasq",
                                      "/run/systemd/resolve/resolv.conf", "/var/run/NetworkManager/resolv.conf",
                                      "/run/NetworkManager/resolv.conf", "/run/connman/resolv.conf"}));
  responders({"10.53.0.5:answer"});
  hostnet::BindGuard resolv(dir_.write("host-resolv.conf", "nameserver 127.0.0.53\n"), "/etc/resolv.conf");
  ASSERT_TRUE(resolv.ok());
  // A private /run holds the last file of the list.
  ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755"), 0);
  std::filesystem::create_directories("/run/connman");
  std::ofstream("/run/connman/resolv.conf") << "nameserver 10.53.0.5\n";
  hostnet::StderrCapture capture;
  EXPECT_EQ(choose_bypass_resolver(), "10.53.0.5");
  EXPECT_TRUE(pinned_resolver_listed("10.53.0.5"));
  std::ofstream("/run/connman/resolv.conf") << "nameserver 10.53.0.6\n";
  EXPECT_FALSE(pinned_resolver_listed("10.53.0.5"));
  ::umount2("/run", MNT_DETACH);
}

TEST_F(ResolversNs, PinnedResolverCheck) {
  const auto listed = files({"nameserver 10.53.0.2\n"});
  EXPECT_TRUE(pinned_resolver_listed("10.53.0.2", listed));
  EXPECT_FALSE(pinned_resolver_listed("10.53.0.3", listed));
  EXPECT_TRUE(pinned_resolver_listed("not-an-address", listed));
  EXPECT_TRUE(pinned_resolver_listed("", listed));
  EXPECT_TRUE(pinned_resolver_listed("010.53.000.003", listed));
}

}  // namespace
