// Connection reset and orphan clean-up against the real kernel, inside the
// test's own network namespace.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hostnet_support.h"
#include "sys/run_command.h"
#include "temp_dir.h"
#include "vpn/cleanup_linux.h"
#include "vpn/tcp_reset_linux.h"

using namespace ravu::core;
using namespace std::chrono_literals;
using ravu::test::ChildProcess;
using ravu::test::SpawnOptions;
using ravu::test::TempDir;

namespace {

// A listening socket of the test that accepts and keeps its connections.
class Server {
 public:
  explicit Server(bool v6) {
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::listen(fd_, 16);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  }
  ~Server() {
    for (int fd : accepted_) ::close(fd);
    ::close(fd_);
  }
  // Accepts `n` connections already queued.
  void accept_all(int n) {
    for (int i = 0; i < n; ++i) accepted_.push_back(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }
  void close_accepted() {
    for (int fd : accepted_) ::close(fd);
    accepted_.clear();
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
  std::vector<int> accepted_;
};

bool can_connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

struct Peer {
  std::unique_ptr<ChildProcess> process;
  int listen_port = 0;
};

Peer start_peer(const std::string& program, int port, int count, const std::string& family) {
  SpawnOptions o;
  o.program = program;
  o.args = {std::to_string(port), std::to_string(count), family};
  o.new_netns = false;
  Peer peer;
  peer.process = std::make_unique<ChildProcess>(o);
  auto line = peer.process->read_line(5s);
  EXPECT_TRUE(line && line->starts_with("ready ")) << (line ? *line : "no line");
  if (line && line->starts_with("ready ")) peer.listen_port = std::stoi(line->substr(6));
  return peer;
}

const std::string kPeer = HOSTNET_TCP_PEER;

std::string reset_line(int n) {
  return "[vpn] 🔁 Сброшено соединений у приложений из правил: " + std::to_string(n);
}

struct ResetCase {
  const char* name;
  const char* family;
  int connections;
  RoutingPlan plan;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ConnectionResetNs : public ::testing::TestWithParam<ResetCase> {
 protected:
  void SetUp() override { REQUIRE_PRIVATE_NAMESPACE(); }
};

TEST_P(ConnectionResetNs, ClientSeesItsConnectionsAborted) {
  const auto& c = GetParam();
  Server server(std::string(c.family) == "v6");
  auto peer = start_peer(kPeer, server.port(), c.connections, c.family);
  ASSERT_NE(peer.listen_port, 0);
  server.accept_all(c.connections);

  std::size_t destroyed;
  std::vector<std::string> log;
  {
    hostnet::StderrCapture capture;
    destroyed = reset_plan_connections(c.plan);
    log = capture.messages();
  }
  EXPECT_EQ(destroyed, static_cast<std::size_t>(c.connections));
  EXPECT_EQ(log, std::vector<std::string>{reset_line(c.connections)});
  EXPECT_EQ(peer.process->read_line(5s), "aborted");
  // Its listening socket is never touched.
  EXPECT_TRUE(can_connect(peer.listen_port));
}

using hostnet::plan_dirs;
using hostnet::plan_names;
using hostnet::plan_paths;

INSTANTIATE_TEST_SUITE_P(
    Plans, ConnectionResetNs,
    ::testing::Values(
        ResetCase{"ByNameV4", "v4", 1, plan_names({"HOSTNET_TCP_PEER"})},
        ResetCase{"ByPathV4ThreeConnections", "v4", 3, plan_paths({HOSTNET_TCP_PEER})},
        ResetCase{"ByDirV6", "v6", 1,
                  plan_dirs({std::filesystem::path(HOSTNET_TCP_PEER).parent_path().string() + "/"})},
        ResetCase{"MappedV4InTcp6", "mapped", 2, plan_names({"hostnet_tcp_peer"})}),
    [](const auto& info) { return std::string(info.param.name); });

class ConnectionResetOther : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PRIVATE_NAMESPACE(); }
};

TEST_F(ConnectionResetOther, UnchosenProcessesKeepTheirConnections) {
  Server server(false);
  auto peer = start_peer(kPeer, server.port(), 1, "v4");
  server.accept_all(1);
  hostnet::StderrCapture capture;
  for (const auto& plan : {RoutingPlan{}, plan_names({"hostnet_tcp"}), plan_paths({"/usr/bin/python3"}),
                           plan_dirs({"/nonexistent"})})
    EXPECT_EQ(reset_plan_connections(plan), 0u);
  EXPECT_TRUE(capture.messages().empty());
  server.close_accepted();
  EXPECT_EQ(peer.process->read_line(5s), "eof");
}

TEST_F(ConnectionResetOther, DeletedExecutableIsChosenOnlyByItsDirectory) {
  TempDir dir;
  const std::string copy = dir.file("bin/peer");
  std::filesystem::create_directories(dir.file("bin"));
  std::filesystem::copy_file(kPeer, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  Server server(false);
  auto peer = start_peer(copy, server.port(), 1, "v4");
  server.accept_all(1);
  std::filesystem::remove(copy);

  EXPECT_EQ(reset_plan_connections(plan_paths({copy})), 0u);
  hostnet::StderrCapture capture;
  reset_app_connections(plan_dirs({dir.file("bin")}));
  EXPECT_EQ(capture.messages(), std::vector<std::string>{reset_line(1)});
  EXPECT_EQ(peer.process->read_line(5s), "aborted");
}

TEST_F(ConnectionResetOther, ConcurrentResetsDestroyEachConnectionOnce) {
  Server server(false);
  auto peer = start_peer(kPeer, server.port(), 4, "v4");
  server.accept_all(4);
  const auto plan = plan_names({"hostnet_tcp_peer"});
  std::size_t a = 0, b = 0;
  std::thread other([&] { a = reset_plan_connections(plan); });
  b = reset_plan_connections(plan);
  other.join();
  EXPECT_EQ(a + b, 4u);
  EXPECT_EQ(peer.process->read_line(5s), "aborted");
}

TEST_F(ConnectionResetOther, WithoutNetAdminNothingIsCountedOrLogged) {
  Server server(false);
  auto peer = start_peer(kPeer, server.port(), 2, "v4");
  server.accept_all(2);
  hostnet::without_net_admin([&] {
    hostnet::StderrCapture capture;
    EXPECT_EQ(reset_plan_connections(plan_names({"hostnet_tcp_peer"})), 0u);
    EXPECT_TRUE(capture.messages().empty());
  });
  server.close_accepted();
  EXPECT_EQ(peer.process->read_line(5s), "eof");
}

// ---- orphan clean-up ----

std::vector<std::uint32_t> rule_priorities(bool v6) {
  auto out = run_command("/usr/sbin/ip", {v6 ? "-6" : "-4", "rule", "show"});
  std::vector<std::uint32_t> priorities;
  std::size_t start = 0;
  while (start < out.out.size()) {
    auto end = out.out.find('\n', start);
    auto line = out.out.substr(start, end - start);
    if (!line.empty()) priorities.push_back(static_cast<std::uint32_t>(std::stoul(line)));
    start = end == std::string::npos ? out.out.size() : end + 1;
  }
  return priorities;
}

class OrphanCleanupNs : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_NAMESPACE();
    added_ = true;
    ASSERT_TRUE(hostnet::ip({"-4", "rule", "add", "priority", "8999", "table", "100"}));
    ASSERT_TRUE(hostnet::ip({"-4", "rule", "add", "priority", "9000", "table", "2022"}));
    ASSERT_TRUE(hostnet::ip({"-4", "rule", "add", "priority", "9007", "from", "10.1.0.0/16", "table", "2022"}));
    ASSERT_TRUE(hostnet::ip({"-4", "rule", "add", "priority", "9015", "fwmark", "0x20", "table", "2022"}));
    ASSERT_TRUE(hostnet::ip({"-4", "rule", "add", "priority", "9016", "table", "2022"}));
    ASSERT_TRUE(hostnet::ip({"-6", "rule", "add", "priority", "9001", "table", "2022"}));
    ASSERT_TRUE(hostnet::ip({"-6", "rule", "add", "priority", "9016", "table", "2022"}));
  }
  void TearDown() override {
    if (!added_) return;
    for (const char* family : {"-4", "-6"})
      for (const char* prio : {"8999", "9000", "9001", "9007", "9015", "9016"})
        while (run_command("/usr/sbin/ip", {family, "rule", "del", "priority", prio}).exit_code == 0) {
        }
    run_command("/usr/sbin/ip", {"link", "del", "ravutun"});
    run_command("/usr/sbin/ip", {"-4", "route", "flush", "table", "2022"});
    run_command("/usr/sbin/ip", {"-6", "route", "flush", "table", "2022"});
  }
  std::vector<std::string> cleanup(std::atomic<bool>& pending,
                                   const std::optional<std::string>& engine = std::nullopt) {
    hostnet::StderrCapture capture;
    cleanup_orphans(pending, engine);
    return capture.messages();
  }
  const std::vector<std::uint32_t> kAllV4{0, 8999, 9000, 9007, 9015, 9016, 32766, 32767};
  bool added_ = false;
};

TEST_F(OrphanCleanupNs, RemovesOnlyTheTunnelRangeOfBothFamilies) {
  const auto v6_before = rule_priorities(true);
  std::atomic<bool> pending{true};
  auto log = cleanup(pending);
  EXPECT_FALSE(pending.load());
  EXPECT_EQ(rule_priorities(false), (std::vector<std::uint32_t>{0, 8999, 9016, 32766, 32767}));
  auto v6_expected = v6_before;
  std::erase(v6_expected, 9001u);
  EXPECT_EQ(rule_priorities(true), v6_expected);
  EXPECT_EQ(log, std::vector<std::string>{"[vpn] [cleanup] убрано осиротевших правил маршрутизации: 4"});

  // Nothing left to do: no line.
  pending = true;
  EXPECT_TRUE(cleanup(pending).empty());
}

TEST_F(OrphanCleanupNs, NotPendingTouchesNothing) {
  const auto before = rule_priorities(false);
  std::atomic<bool> pending{false};
  EXPECT_TRUE(cleanup(pending).empty());
  EXPECT_EQ(rule_priorities(false), before);
}

struct KeepCase {
  const char* name;
  std::vector<std::string> setup;
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

class OrphanCleanupKeeps : public OrphanCleanupNs, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(OrphanCleanupKeeps, RulesStayWhileTheTunnelLives) {
  ASSERT_TRUE(hostnet::ip(GetParam().setup));
  const auto v4 = rule_priorities(false);
  const auto v6 = rule_priorities(true);
  std::atomic<bool> pending{true};
  EXPECT_TRUE(cleanup(pending).empty());
  EXPECT_FALSE(pending.load());
  EXPECT_EQ(rule_priorities(false), v4);
  EXPECT_EQ(rule_priorities(true), v6);
}

INSTANTIATE_TEST_SUITE_P(
    Tunnel, OrphanCleanupKeeps,
    ::testing::Values(KeepCase{"TunInterface", {"tuntap", "add", "ravutun", "mode", "tun"}},
                      KeepCase{"RouteV4InTable2022",
                               {"-4", "route", "add", "10.77.0.0/24", "dev", "lo", "table", "2022"}},
                      KeepCase{"RouteV6InTable2022",
                               {"-6", "route", "add", "2001:db8::/64", "dev", "lo", "table", "2022"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrphanCleanupNs, RulesThatCannotBeDeletedAreCountedAsFailed) {
  std::atomic<bool> pending{true};
  std::vector<std::string> log;
  hostnet::without_net_admin([&] { log = cleanup(pending); });
  EXPECT_EQ(log, std::vector<std::string>{
                     "[vpn] [cleanup] не удалось убрать правил: 4 (останутся до перезагрузки)"});
  EXPECT_FALSE(pending.load());
  EXPECT_EQ(rule_priorities(false), kAllV4);
}

TEST_F(OrphanCleanupNs, KillsOnlyEnginesRunFromTheCoresDirectory) {
  TempDir dir;
  const std::string engine = dir.file("core/ravuengine");
  const std::string elsewhere = dir.file("other/ravuengine");
  std::filesystem::create_directories(dir.file("core"));
  std::filesystem::create_directories(dir.file("other"));
  auto start = [](const std::string& program) {
    SpawnOptions o;
    o.program = program;
    o.args = {"30"};
    o.new_netns = false;
    return std::make_unique<ChildProcess>(o);
  };
  // An engine whose file was replaced since it started runs a deleted file.
  std::filesystem::copy_file("/bin/sleep", engine);
  auto deleted = start(engine);
  std::this_thread::sleep_for(100ms);
  std::filesystem::remove(engine);
  std::filesystem::copy_file("/bin/sleep", engine);
  std::filesystem::copy_file("/bin/sleep", elsewhere);
  auto leftover = start(engine);
  auto other = start(elsewhere);
  std::this_thread::sleep_for(100ms);  // past exec

  // The TUN interface keeps the rules, but the engine goes all the same.
  ASSERT_TRUE(hostnet::ip({"tuntap", "add", "ravutun", "mode", "tun"}));
  std::atomic<bool> pending{true};
  auto log = cleanup(pending, dir.file("core//./ravuengine"));
  EXPECT_EQ(log, std::vector<std::string>{"[vpn] 🧹 Завершено осиротевших ядер Ravu Connect: 1"});
  EXPECT_EQ(leftover->wait_exit(5s), 128 + 9);
  EXPECT_EQ(deleted->wait_exit(200ms), std::nullopt);
  EXPECT_EQ(other->wait_exit(200ms), std::nullopt);
  EXPECT_EQ(rule_priorities(false), kAllV4);
}

}  // namespace
