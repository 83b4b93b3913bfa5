// Pure parsing and layout: TCP tables, SOCK_DESTROY requests, process
// choice, resolver files, route bodies, DoH bodies, rule-set names.
#include <gtest/gtest.h>

#include <cstring>
#include <endian.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "hostnet_support.h"
#include "net/netlink.h"
#include "ravu/build_settings.h"
#include "temp_dir.h"
#include "vpn/cleanup_linux.h"
#include "vpn/dns.h"
#include "vpn/sysdns.h"
#include "vpn/tcp_reset_linux.h"

using namespace ravu::core;
using ravu::test::TempDir;

namespace {

std::array<std::uint8_t, 16> v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {a, b, c, d};
}

struct EndpointCase {
  const char* text;
  bool is_v6;
  bool ok;
  std::array<std::uint8_t, 16> address;
  std::uint16_t port;
};

TEST(TcpTable, ParseHexEndpoint) {
  static_assert(__BYTE_ORDER == __LITTLE_ENDIAN, "the table columns below are little-endian");
  const std::array<std::uint8_t, 16> mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  const std::array<std::uint8_t, 16> loop6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const EndpointCase cases[] = {
      {"0100007F:1F90", false, true, v4(127, 0, 0, 1), 8080},
      {"0100007F:1f90", false, true, v4(127, 0, 0, 1), 8080},
      {"0100007F:+1F90", false, true, v4(127, 0, 0, 1), 8080},
      {"0B00000A:FFFF", false, true, v4(10, 0, 0, 11), 65535},
      {"0100007F:10000", false, false, {}, 0},
      {"0100007F:", false, false, {}, 0},
      {"0100007F", false, false, {}, 0},
      {"100007F:0050", false, false, {}, 0},
      {"0100007G:0050", false, false, {}, 0},
      {"0100007F:00-1", false, false, {}, 0},
      {"0000000000000000FFFF00000100007F:0050", true, true, mapped, 80},
      {"00000000000000000000000001000000:0016", true, true, loop6, 22},
      {"000000000000000FFFF00000100007F:0050", true, false, {}, 0},
      {"0100007F:0050", true, false, {}, 0},
      {"0000000000000000FFFF0000010000ZZ:0050", true, false, {}, 0},
  };
  for (const auto& c : cases) {
    auto parsed = parse_hex_endpoint(c.text, c.is_v6);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(parsed->first, c.address) << c.text;
    EXPECT_EQ(parsed->second, c.port) << c.text;
  }
}

TEST(TcpTable, ReadsOnlyResetStatesOfChosenInodes) {
  TempDir dir;
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  auto line = [](const char* local, const char* remote, const char* state, const char* inode) {
    return std::string("   0: ") + local + " " + remote + " " + state +
           " 00000000:00000000 00:00000000 00000000     0        0 " + inode +
           " 1 0000000000000000 100 0 0 10 0\n";
  };
  std::string table = header;
  table += line("0100007F:0050", "0100007F:C350", "01", "100");  // established
  table += line("0100007F:0051", "0100007F:C351", "0A", "101");  // listen
  table += line("0100007F:0052", "0100007F:C352", "06", "102");  // time-wait
  table += line("0100007F:0053", "0100007F:C353", "07", "103");  // close
  table += line("0100007F:0054", "0100007F:C354", "0b", "104");  // closing, lower case
  table += line("0100007F:0055", "0100007F:C355", "01", "999");  // other process
  table += line("0100007F:0056", "0100007F", "01", "105");       // no port
  table += "   7: 0100007F:0057 0100007F:C357 01 00000000:00000000 00:00000000 00000000 0 0\n";
  table += line("0100007F:0058", "0100007F:C358", "08", "106");  // close-wait
  table += "\xff\xfe broken line\n";
  table += line("0100007F:0059", "0100007F:C359", "01", "107");  // after the bad line
  const std::string path = dir.write("tcp", table);

  const std::set<std::string> inodes = {"100", "101", "102", "103", "104", "105", "106", "107"};
  auto found = read_tcp_table(path, false, inodes);
  std::vector<std::uint16_t> ports;
  for (const auto& c : found) {
    EXPECT_FALSE(c.is_v6);
    EXPECT_EQ(c.local_addr, v4(127, 0, 0, 1));
    ports.push_back(c.local_port);
  }
  EXPECT_EQ(ports, (std::vector<std::uint16_t>{0x50, 0x54, 0x58}));
  EXPECT_EQ(found.at(0).remote_port, 0xC350);
  EXPECT_TRUE(read_tcp_table(dir.file("missing"), false, inodes).empty());
}

TEST(TcpTable, SockDestroyRequestLayout) {
  TcpConnection c;
  c.local_port = 0x1F90;
  c.remote_port = 0xC350;
  c.local_addr = v4(127, 0, 0, 1);
  c.remote_addr = v4(10, 1, 2, 3);
  auto r = sock_destroy_request(c);
  std::uint32_t u32;
  std::uint16_t u16;
  std::memcpy(&u32, &r[0], 4);
  EXPECT_EQ(u32, 72u);
  std::memcpy(&u16, &r[4], 2);
  EXPECT_EQ(u16, 21);
  std::memcpy(&u16, &r[6], 2);
  EXPECT_EQ(u16, 5);
  std::memcpy(&u32, &r[8], 4);
  EXPECT_EQ(u32, 1u);
  EXPECT_EQ(r[16], 2);
  EXPECT_EQ(r[17], 6);
  std::memcpy(&u32, &r[20], 4);
  EXPECT_EQ(u32, 0xB3Eu);
  EXPECT_EQ((std::vector<int>{r[24], r[25], r[26], r[27]}), (std::vector<int>{0x1F, 0x90, 0xC3, 0x50}));
  EXPECT_EQ((std::vector<int>{r[28], r[29], r[30], r[31], r[32], r[43]}),
            (std::vector<int>{127, 0, 0, 1, 0, 0}));
  EXPECT_EQ((std::vector<int>{r[44], r[45], r[46], r[47], r[48]}), (std::vector<int>{10, 1, 2, 3, 0}));
  for (int i = 60; i < 64; ++i) EXPECT_EQ(r[i], 0);
  for (int i = 64; i < 72; ++i) EXPECT_EQ(r[i], 0xFF);

  c.is_v6 = true;
  c.local_addr = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  r = sock_destroy_request(c);
  EXPECT_EQ(r[16], 10);
  EXPECT_EQ(0, std::memcmp(&r[28], c.local_addr.data(), 16));
}

struct ChoiceCase {
  const char* exe;
  RoutingPlan plan;
  bool chosen;
};

using hostnet::plan_dirs;
using hostnet::plan_names;
using hostnet::plan_paths;

TEST(ConnectionReset, ProcessChoice) {
  const ChoiceCase cases[] = {
      {"/opt/app/bin/app (deleted)", plan_dirs({"/opt/app/bin"}), true},
      {"/opt/app/bin/app (deleted)", plan_paths({"/opt/app/bin/app"}), false},
      {"/opt/app/x", plan_dirs({"/opt/app/"}), true},
      {"/opt/app/x", plan_dirs({"/opt/app"}), true},
      {"/opt/app/x", plan_dirs({"/opt/app///"}), true},
      {"/opt/application/x", plan_dirs({"/opt/app"}), false},
      {"/opt/Viewer", plan_names({"viewer"}), true},
      {"/usr/bin/VIEWER", plan_names({"Viewer"}), true},
      {"/opt/viewer", plan_paths({"/opt/Viewer"}), false},
      {"/opt/viewer", plan_paths({"/opt/viewer"}), true},
      {"/opt/viewer.bin", plan_names({"viewer"}), false},
      {"/opt/прог", plan_names({"ПРОГ"}), false},  // only ASCII letters fold
  };
  for (const auto& c : cases) EXPECT_EQ(plan_chooses_exe(c.plan, c.exe), c.chosen) << c.exe;
}

TEST(ConnectionReset, NeverChoosesTheCoreItself) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  std::string exe(self, static_cast<std::size_t>(n));
  auto chosen = choose_plan_processes(plan_paths({exe}));
  EXPECT_EQ(std::find(chosen.begin(), chosen.end(), static_cast<std::uint32_t>(::getpid())),
            chosen.end());
}

TEST(OrphanCleanup, PathComparison) {
  EXPECT_TRUE(same_path_components("/opt/ravu/ravuengine", "/opt/ravu/ravuengine"));
  EXPECT_TRUE(same_path_components("//opt/./ravu//ravuengine/", "/opt/ravu/ravuengine"));
  EXPECT_FALSE(same_path_components("/opt/ravu/ravuengine (deleted)", "/opt/ravu/ravuengine"));
  EXPECT_FALSE(same_path_components("/opt/ravu/../ravu/ravuengine", "/opt/ravu/ravuengine"));
  EXPECT_FALSE(same_path_components("/opt/other/ravuengine", "/opt/ravu/ravuengine"));
}

IpAddress ip4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress x;
  x.bytes[0] = a;
  x.bytes[1] = b;
  x.bytes[2] = c;
  x.bytes[3] = d;
  return x;
}
IpAddress ip6(const char* text) {
  auto parsed = parse_ip_address(text);
  EXPECT_TRUE(parsed && parsed->is_v6) << text;
  return parsed.value_or(IpAddress{});
}

TEST(SystemResolvers, AddressParsing) {
  const std::pair<const char*, bool> cases[] = {
      {"10.0.0.1", true},       {"255.255.255.255", true}, {"0.0.0.0", true},
      {"10.0.0.01", false},     {"256.1.1.1", false},      {"1.2.3", false},
      {"1.2.3.4.5", false},     {"1.2.3.4 ", false},       {"", false},
      {"::1", true},            {"fe80::1", true},         {"::ffff:192.168.1.1", true},
      {"fe80::1%eth0", false},  {"[::1]", false},          {"::ffff:01.2.3.4", false},
      {"2001:db8::1", true},    {"1::2::3", false},        {"+1.2.3.4", false},
  };
  for (auto [text, ok] : cases) EXPECT_EQ(parse_ip_address(text).has_value(), ok) << text;
  EXPECT_EQ(format_ipv4({10, 0, 0, 1}), "10.0.0.1");
}

struct NameserverCase {
  const char* content;
  std::vector<IpAddress> expected;
};

TEST(SystemResolvers, ReadNameservers) {
  const NameserverCase cases[] = {
      {"nameserver 127.0.0.53\nnameserver 10.0.0.1\n", {ip4(127, 0, 0, 53), ip4(10, 0, 0, 1)}},
      {"  # nameserver 1.1.1.1\n\t; nameserver 2.2.2.2\nnameserver 3.3.3.3 # home\n",
       {ip4(3, 3, 3, 3)}},
      {"Nameserver 1.1.1.1\nnameserver\nnameserver1.1.1.1\nnameserver\t4.4.4.4\n", {ip4(4, 4, 4, 4)}},
      {"nameserver fe80::1%eth0\nnameserver ::ffff:192.168.1.1\nnameserver ::1\n",
       {ip6("::ffff:192.168.1.1"), ip6("::1")}},
      {"nameserver 5.5.5.5\r\nnameserver 6.6.6.6", {ip4(5, 5, 5, 5), ip4(6, 6, 6, 6)}},
      {"nameserver 7.7.7.7\nnameserver 7.7.7.7\n", {ip4(7, 7, 7, 7), ip4(7, 7, 7, 7)}},
      {"nameserver 8.8.8.8\n\xc3\x28 bad\nnameserver 9.9.9.9\n", {ip4(8, 8, 8, 8)}},
      {"nameserver 010.0.0.1\nnameserver [::1]\nsearch example\n", {}},
      {"\u3000nameserver\u00a010.0.0.2\u2003\n", {ip4(10, 0, 0, 2)}},  // Unicode blanks
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto path = dir.write("resolv.conf", c.content);
    EXPECT_EQ(read_nameservers(path), c.expected) << c.content;
  }
  EXPECT_TRUE(read_nameservers(dir.file("missing")).empty());
  EXPECT_TRUE(read_nameservers(dir.path()).empty());  // a directory: read error
}

TEST(SystemResolvers, ReadsOnlyTheFirst64KiB) {
  TempDir dir;
  std::string content = "nameserver 1.1.1.1\n";
  content += std::string(65536 - content.size() - 15, '#') + "\n";
  content += "nameserver 2.2.2.2\n";  // cut at the limit: "nameserver 2.2"
  content += "nameserver 3.3.3.3\n";
  content += std::string(1 << 20, '\0');  // binary tail
  auto found = read_nameservers(dir.write("resolv.conf", content));
  EXPECT_EQ(found, (std::vector<IpAddress>{ip4(1, 1, 1, 1)}));
}

TEST(SystemResolvers, UsableCandidates) {
  std::vector<IpAddress> in = {
      ip4(127, 0, 0, 53),      ip4(10, 0, 0, 1),        ip4(172, 25, 213, 1),  ip4(172, 25, 213, 2),
      ip4(172, 25, 213, 3),    ip4(172, 25, 213, 4),    ip4(169, 254, 1, 1),   ip4(0, 0, 0, 0),
      ip4(127, 1, 2, 3),       ip4(239, 255, 255, 250), ip4(224, 0, 0, 1),     ip4(240, 0, 0, 1),
      ip6("::ffff:192.168.1.1"), ip6("::1"),            ip6("2001:db8::1"),    ip4(10, 0, 0, 1),
      ip4(255, 255, 255, 255), ip6("::ffff:127.0.0.1"), ip4(100, 64, 0, 1),
  };
  std::vector<Ipv4> expected = {{10, 0, 0, 1},    {172, 25, 213, 4},     {240, 0, 0, 1},
                                {192, 168, 1, 1}, {255, 255, 255, 255}, {100, 64, 0, 1}};
  EXPECT_EQ(usable_resolver_ipv4s(in), expected);
}

// One route body: rtmsg (12 bytes) then attributes.
Bytes route(std::uint8_t dst_len, std::vector<std::pair<std::uint16_t, Bytes>> attrs) {
  Bytes body(12, 0);
  body[0] = 2;
  body[1] = dst_len;
  for (auto& [type, value] : attrs) {
    std::uint16_t len = static_cast<std::uint16_t>(4 + value.size());
    Bytes a(4, 0);
    std::memcpy(&a[0], &len, 2);
    std::memcpy(&a[2], &type, 2);
    a.insert(a.end(), value.begin(), value.end());
    while (a.size() % 4) a.push_back(0);
    body.insert(body.end(), a.begin(), a.end());
  }
  return body;
}

TEST(SystemResolvers, DefaultGatewaysFromRouteBodies) {
  constexpr std::uint16_t kDst = 1, kGateway = 5, kTable = 15;
  std::vector<Bytes> routes = {
      route(0, {{kTable, {254, 0, 0, 0}}, {kGateway, {192, 168, 0, 1}}}),
      route(24, {{kDst, {10, 0, 0, 0}}, {kGateway, {10, 0, 0, 254}}}),        // not default
      route(8, {{kDst, {0, 0, 0, 0}}, {kGateway, {10, 9, 9, 9}}}),            // dst 0.0.0.0
      route(0, {{kDst, {10, 1, 0, 0}}, {kGateway, {10, 8, 8, 8}}}),           // dst not 0
      route(0, {{kGateway, {1, 1, 1, 1}}, {kGateway, {2, 2, 2, 2}}}),         // last counts
      route(0, {{kGateway, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}}),  // v6 size
      route(0, {}),                                                           // no gateway
      Bytes(15, 0),                                                           // too short
  };
  std::vector<IpAddress> expected = {ip4(192, 168, 0, 1), ip4(10, 9, 9, 9), ip4(2, 2, 2, 2)};
  EXPECT_EQ(default_gateways_of_routes(routes), expected);

  // A malformed attribute length ends the walk: the gateway after it is lost.
  Bytes broken = route(0, {{kTable, {254, 0, 0, 0}}});
  broken[12] = 200;
  auto tail = route(0, {{kGateway, {3, 3, 3, 3}}});
  broken.insert(broken.end(), tail.begin() + 12, tail.end());
  EXPECT_TRUE(default_gateways_of_routes({broken}).empty());
}

TEST(Netlink, AttributeWalkStopsAtBadLengths) {
  Bytes attrs = {8, 0, 6, 0, 1, 2, 3, 4,  // type 6, 4 bytes
                 5, 0, 7, 0, 9, 0, 0, 0,  // type 7, 1 byte, padded
                 2, 0, 8, 0};             // length below 4
  std::vector<std::pair<int, std::size_t>> seen;
  for_each_rtattr(attrs, [&](std::uint16_t type, std::span<const std::uint8_t> value) {
    seen.emplace_back(type, value.size());
  });
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::size_t>>{{6, 4}, {7, 1}}));
}

// A netlink message: header then body.
Bytes message(std::uint16_t type, Bytes body) {
  Bytes m(16, 0);
  std::uint32_t len = static_cast<std::uint32_t>(16 + body.size());
  std::memcpy(&m[0], &len, 4);
  std::memcpy(&m[4], &type, 2);
  m.insert(m.end(), body.begin(), body.end());
  while (m.size() % 4) m.push_back(0);
  return m;
}

Bytes error_message(std::int32_t code) {
  Bytes body(20, 0);
  std::memcpy(&body[0], &code, 4);
  return message(2, body);
}

class NetlinkPair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0);
    timeval tv{3, 0};
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void TearDown() override {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void datagram(const Bytes& bytes) { ASSERT_EQ(::send(fds[1], bytes.data(), bytes.size(), 0), (ssize_t)bytes.size()); }
  int fds[2];
};

TEST_F(NetlinkPair, ReceiveGathersDatagramsUntilDone) {
  Bytes first = message(24, {1, 2, 3, 4});
  auto second_msg = message(24, {5, 6, 7, 8, 9});
  first.insert(first.end(), second_msg.begin(), second_msg.end());
  datagram(first);
  datagram(Bytes(10, 0));  // shorter than a header: skipped
  Bytes last = message(24, {10});
  auto done = message(3, {0, 0, 0, 0});
  last.insert(last.end(), done.begin(), done.end());
  datagram(last);
  datagram(message(24, {99}));  // after the end: not read
  auto result = netlink_recv(fds[0]);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.value, (std::vector<Bytes>{{1, 2, 3, 4}, {5, 6, 7, 8, 9}, {10}}));
}

TEST_F(NetlinkPair, ErrorsAndAcknowledgements) {
  datagram(error_message(-1));
  auto failed = netlink_recv(fds[0]);
  EXPECT_EQ(failed.error, EPERM);

  Bytes acked = message(24, {1, 1, 1, 1});
  auto ack = error_message(0);
  acked.insert(acked.end(), ack.begin(), ack.end());
  datagram(acked);
  auto ok = netlink_recv(fds[0]);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value.size(), 1u);

  // A length beyond the datagram ends the reply with what came before it.
  Bytes truncated = message(24, {2, 2, 2, 2});
  Bytes bad = message(24, {3, 3, 3, 3});
  bad[0] = 200;
  truncated.insert(truncated.end(), bad.begin(), bad.end());
  datagram(truncated);
  auto partial = netlink_recv(fds[0]);
  ASSERT_TRUE(partial.ok());
  EXPECT_EQ(partial.value, (std::vector<Bytes>{{2, 2, 2, 2}}));
}

TEST_F(NetlinkPair, ReceiveTimesOut) {
  auto start = std::chrono::steady_clock::now();
  auto result = netlink_recv(fds[0]);
  EXPECT_EQ(result.error, EAGAIN);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
}

TEST_F(NetlinkPair, SendLayoutAndSequenceNumbers) {
  NetlinkSocket socket(::dup(fds[1]));
  auto first = netlink_send(socket, 26, 0x300, 2);
  auto second = netlink_send(socket, 33, 4, 10, Bytes{8, 0, 6, 0, 0x28, 0x23, 0, 0});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value, 1u);
  EXPECT_EQ(second.value, 2u);
  Bytes a(64), b(64);
  ASSERT_EQ(::recv(fds[0], a.data(), a.size(), 0), 28);
  ASSERT_EQ(::recv(fds[0], b.data(), b.size(), 0), 36);
  std::uint32_t len, seq;
  std::uint16_t type, flags;
  std::memcpy(&len, &a[0], 4);
  std::memcpy(&type, &a[4], 2);
  std::memcpy(&flags, &a[6], 2);
  std::memcpy(&seq, &a[8], 4);
  EXPECT_EQ(len, 28u);
  EXPECT_EQ(type, 26);
  EXPECT_EQ(flags, 0x301);
  EXPECT_EQ(seq, 1u);
  EXPECT_EQ(a[16], 2);
  for (int i = 17; i < 28; ++i) EXPECT_EQ(a[i], 0);
  std::memcpy(&flags, &b[6], 2);
  std::memcpy(&seq, &b[8], 4);
  EXPECT_EQ(flags, 5);
  EXPECT_EQ(seq, 2u);
  EXPECT_EQ(b[16], 10);
  EXPECT_EQ((Bytes(b.begin() + 28, b.begin() + 36)), (Bytes{8, 0, 6, 0, 0x28, 0x23, 0, 0}));
}

TEST(DohPreresolve, QueryEncoding) {
  EXPECT_EQ(encode_query_host("ab c.example"), "ab%20c.example");
  EXPECT_EQ(encode_query_host("caf\u00e9.Example"), "caf%C3%A9.Example");
  EXPECT_EQ(encode_query_host("A-z_0.9~"), "A-z_0.9~");
  EXPECT_EQ(encode_query_host("a&type=AAAA#"), "a%26type%3DAAAA%23");
  EXPECT_EQ(doh_primary_url("x.example"),
            "https://" + std::string(ravu::build::kDohPrimaryHost) + "/resolve?name=x.example&type=A");
  EXPECT_EQ(doh_secondary_url("x.example"), "https://" + std::string(ravu::build::kDohSecondaryHost) +
                                                "/dns-query?name=x.example&type=A");
}

TEST(DohPreresolve, AnswerBodies) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"Status":0,"Answer":[{"name":"a.","type":5,"data":"b."},{"type":1,"data":"198.51.100.4"}]})",
       "198.51.100.4"},
      {R"({"Status":0})", ""},
      {R"({"Answer":[{"type":28,"data":"2001:db8::1"}]})", ""},
      {R"({"Answer":[{"type":1,"data":"198.51.100.004"},{"type":1,"data":"198.51.100.5"}]})",
       "198.51.100.5"},
      {R"({"Answer":[{"type":1,"data":"198.51.100.4","type":1}]})", ""},  // duplicate key
      {R"({"Answer":[{"type":"1","data":"198.51.100.4"}]})", ""},        // wrong type
      {R"({"Answer":[{"type":1,"data":"198.51.100.4"}]} x)", ""},          // trailing text
      {R"({"Answer":null})", ""},
      {"not json", ""},
      {"", ""},
      {R"({"Answer":[{"type":1,"data":" 1.2.3.4"}]})", ""},
      {R"({"Answer":[{"type":1,"data":"1.2.3.4"}],"Question":[{"name":"x","type":1}]})", "1.2.3.4"},
      {R"({"Answer":[{"type":99999999999999999999,"data":"1.2.3.4"}]})", ""},
  };
  for (auto [body, expected] : cases) EXPECT_EQ(doh_answer_address(body), expected) << body;
}

TEST(DohPreresolve, CacheAgeAndBound) {
  ServerAddressCache cache;
  const auto now = ServerAddressCache::Clock::now();
  cache.store("young.example", "192.0.2.1", now - std::chrono::seconds(599));
  cache.store("old.example", "192.0.2.2", now - std::chrono::seconds(600));
  EXPECT_EQ(cache.lookup("young.example", now), "192.0.2.1");
  EXPECT_EQ(cache.lookup("old.example", now), std::nullopt);
  EXPECT_EQ(cache.lookup("Young.example", now), std::nullopt);  // no case folding

  // Full with one old entry: only that one goes.
  ServerAddressCache some_old;
  some_old.store("stale", "192.0.2.9", now - std::chrono::seconds(700));
  for (int i = 1; i < 64; ++i) some_old.store("h" + std::to_string(i), "192.0.2.3", now);
  some_old.store("new", "192.0.2.4", now);
  EXPECT_EQ(some_old.size(), 64u);
  EXPECT_EQ(some_old.lookup("h1", now), "192.0.2.3");

  // Full with young entries only: everything goes but the new one.
  ServerAddressCache young;
  for (int i = 0; i < 64; ++i) young.store("h" + std::to_string(i), "192.0.2.3", now);
  young.store("h0", "192.0.2.5", now);  // a replacement still purges at the bound
  EXPECT_EQ(young.size(), 1u);
  EXPECT_EQ(young.lookup("h0", now), "192.0.2.5");
}

}  // namespace
