// The tunnel service inside the test process, with a fast duration table,
// for the schedules that take minutes in the core. The process moves into
// its own network and mount namespace first, with a fixture resolv.conf and
// the tunnel-check address on its loopback.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sched.h>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scoped_environment.h"
#include "temp_dir.h"
#include "sys/run_command.h"
#include "vpn/engine.h"
#include "vpn/engine_config.h"
#include "vpn/service_state.h"
#include "vpn/supervision.h"
#include "vpn/traffic.h"

namespace ravu::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Expected error message when a start gets no report from the engine. The silent-engine test
// compares the service's failure message against it.
const std::string kNoReport = "движок завершился, не отчитавшись о результате";
// The tunnel check's endpoint in these tests, on the namespace's loopback.
const std::string kProbeAddress = "192.0.2.1";

// Created by the global environment's SetUp for every run, root or not, and deleted in its
// TearDown. Its resolv.conf is the source of the bind over /etc/resolv.conf.
ravu::test::TempDir* g_dir = nullptr;
// Set only when every isolation step succeeded. REQUIRE_ISOLATION skips tests while it is false.
bool g_isolated = false;

std::string resolv_conf_path() { return g_dir->file("resolv.conf"); }

// Lets a test change what /etc/resolv.conf shows inside the namespace. Truncating keeps the file's
// inode, and the bind mount points at that inode; replacing the file with a new one would leave
// the mount showing the old text.
void set_resolv_conf(const std::string& text) {
  std::ofstream out(resolv_conf_path(), std::ios::trunc);  // same inode: the bind follows
  out << text;
}

// Optionally gives the interface an IPv4 address, then adds IFF_UP and IFF_RUNNING. Returns false
// if the socket or any ioctl fails; the `ok &&` chain skips every later ioctl after the first
// failure. A name such as "lo:1" with an address adds that address as an alias on the base
// interface.
bool set_interface(const char* name, const char* address) {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq ifr{};
  // Copying at most IFNAMSIZ-1 bytes into the zero-initialised ifreq leaves the name
  // NUL-terminated.
  std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  bool ok = true;
  if (address) {
    auto* sa = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
    sa->sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &sa->sin_addr);
    ok = ::ioctl(s, SIOCSIFADDR, &ifr) == 0;
  }
  // The flags are read first so that setting them adds UP and RUNNING without clearing any flag
  // already set.
  ok = ok && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  ::close(s);
  return ok;
}

// Isolates the whole test process once, before any test. The file is written before unshare so the
// bind has a source. Both namespaces are unshared, and mount propagation is made private so the
// bind and later mounts stay out of the host's namespace. Then the bind is made. Loopback in a
// fresh network namespace starts down, so it is brought up before the probe address is added. Any
// early return leaves g_isolated false.
class IsolatedProcess : public ::testing::Environment {
 public:
  void SetUp() override {
    g_dir = new ravu::test::TempDir;
    if (!ravu::test::running_as_root()) return;
    set_resolv_conf("nameserver 192.0.2.53\n");
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    if (::mount(resolv_conf_path().c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return;
    g_isolated = set_interface("lo", nullptr) &&
                 set_interface("lo:1", kProbeAddress.c_str());
  }
  void TearDown() override { delete g_dir; }
};

// Registered during static initialisation, so gtest runs the environment before the first test and
// owns the object.
[[maybe_unused]] auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new IsolatedProcess);

// GTEST_SKIP returns only from the function it appears in. A derived SetUp that calls a base using
// this macro must check IsSkipped() itself.
#define REQUIRE_ISOLATION()                                                               \
  do {                                                                                    \
    if (!g_isolated)                                                                      \
      GTEST_SKIP() << "needs root for a private network and mount namespace; run as root"; \
  } while (0)

// Collects what the core writes to standard error.
class StderrCapture {
 public:
  // For the object's lifetime fd 2 is the memfd, so anything any thread writes to standard error
  // lands there. The old descriptor is kept in saved_ so the destructor can put it back.
  StderrCapture() : fd_(::memfd_create("stderr", MFD_CLOEXEC)), saved_(::dup(2)) { ::dup2(fd_, 2); }
  ~StderrCapture() {
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(fd_);
  }
  // pread from offset 0 reads everything written so far. The memfd and fd 2 share one file offset;
  // plain read would move it, so pread leaves the writers' position untouched.
  std::string text() const {
    std::string out;
    char buf[4096];
    ssize_t n;
    off_t off = 0;
    while ((n = ::pread(fd_, buf, sizeof buf, off)) > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      off += n;
    }
    return out;
  }
  // Counts occurrences that may overlap, because the search resumes one character after each
  // match. For example, "aa" in "aaa" counts 2.
  std::size_t count(const std::string& needle) const {
    std::string t = text();
    std::size_t n = 0;
    for (auto pos = t.find(needle); pos != std::string::npos; pos = t.find(needle, pos + 1)) ++n;
    return n;
  }

 private:
  int fd_;
  int saved_;
};

// Shared between a test and the callbacks of its service state. `states` collects (code, message)
// pairs from the state callback, and `restarts` counts restart requests; both callbacks notify
// `cv` under `mu`.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<int, std::string>> states;
  int restarts = 0;
};

// Environment variables for the stand-in, removed again after the test.
using ravu::test::ScopedEnv;

// Start, reload and stop waits are short so failure paths finish in milliseconds. The tunnel
// check, DNS watch and reset waits are set to 60 s so they never fire during a test unless the
// test shortens them.
TunnelTimings fast_timings() {
  TunnelTimings t;
  t.start_report_wait = 2s;
  t.reload_report_wait = 1s;
  t.stop_grace = 1s;
  t.after_stop_pause = 10ms;
  t.start_failure_pause = 10ms;
  t.exit_watch_interval = 20ms;
  t.cancel_step = 5ms;
  t.tunnel_check_first_wait = 60s;
  t.dns_watch_interval = 60s;
  t.reset_waits = {60s, 60s, 60s, 60s, 60s};
  return t;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ISOLATION();
    std::filesystem::copy_file(STANDIN_ENGINE_PATH, dir_.file("ravuengine"));
    std::filesystem::permissions(dir_.file("ravuengine"), std::filesystem::perms::owner_all);
  }

  std::shared_ptr<ServiceState> make_state(TunnelTimings timings) {
    TunnelSettings settings = default_tunnel_settings();
    settings.timings = timings;
    settings.engine_path = dir_.file("ravuengine");
    settings.probe_address = kProbeAddress;
    auto rec = recorder_;
    return make_service_state(
        [rec](std::uint8_t code, const std::string& msg) {
          std::lock_guard lk(rec->mu);
          rec->states.emplace_back(code, msg);
          rec->cv.notify_all();
        },
        [rec] {
          std::lock_guard lk(rec->mu);
          ++rec->restarts;
          rec->cv.notify_all();
        },
        settings);
  }

  // Adds the journal path and an APPDATA under the temp dir, where the service writes "Ravu
  // Connect/vpn_config.json". The returned ScopedEnv must be kept alive for the whole test.
  ScopedEnv engine_env(std::vector<std::pair<std::string, std::string>> vars) {
    vars.emplace_back("STANDIN_JOURNAL", dir_.file("journal"));
    vars.emplace_back("APPDATA", dir_.file("data"));
    return ScopedEnv(std::move(vars));
  }

  // Counts journal lines that start with `line`; rfind at position 0 is a prefix test. A journal
  // that does not exist yet gives 0.
  std::size_t journal_count(const std::string& line) {
    std::ifstream in(dir_.file("journal"));
    std::string l;
    std::size_t n = 0;
    while (std::getline(in, l)) n += l.rfind(line, 0) == 0;
    return n;
  }

  int restarts() {
    std::lock_guard lk(recorder_->mu);
    return recorder_->restarts;
  }

  ravu::test::TempDir dir_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(ServiceTest, SilentEngineFailsAfterTheReportWaitAndIsKilled) {
  auto env = engine_env({{"STANDIN_STARTS", "silent"}, {"STANDIN_IGNORE_EOF", "1"}});
  TunnelTimings t = fast_timings();
  // With report wait 300 ms and grace 200 ms, each start attempt costs at least 500 ms before the
  // kill. STANDIN_IGNORE_EOF keeps the engine alive past the grace.
  t.start_report_wait = 300ms;
  t.stop_grace = 200ms;
  auto state = make_state(t);
  StderrCapture log;
  auto before = Clock::now();
  TunnelAnswer a = vpn_control(state, VpnCommandCode::BringUp, "vless://x@127.0.0.1:1", {});
  auto took = Clock::now() - before;
  ASSERT_EQ(a.kind, TunnelAnswer::Kind::Failure);
  EXPECT_EQ(a.error.stage, "start");
  EXPECT_EQ(a.error.message, kNoReport);
  // One retry: two waits for a report, two kills.
  EXPECT_EQ(journal_count("start "), 2u);
  EXPECT_EQ(log.count("[vpn] движок не завершился за отведённое время — убиваем"), 2u);
  // Two attempts of 300 ms wait plus 200 ms grace give at least 1000 ms. The upper bound of 3 s
  // rules out a third attempt or waits from the default table.
  EXPECT_GE(took, 2 * (300ms + 200ms));
  EXPECT_LT(took, 3s);
  // A failed start leaves cleanup marked as pending even though nothing is connected.
  EXPECT_TRUE(state->cleanup_pending.load());
  EXPECT_FALSE(tunnel_is_connected(*state));
}

TEST_F(ServiceTest, SilentReloadFallsBackToBringUp) {
  auto env = engine_env({{"STANDIN_RELOADS", "silent"}});
  TunnelTimings t = fast_timings();
  // A reload that gets no report within 200 ms is answered by bringing the tunnel up again. That
  // new bring-up is why the journal then shows a second "start ".
  t.reload_report_wait = 200ms;
  auto state = make_state(t);
  ASSERT_EQ(vpn_control(state, VpnCommandCode::BringUp, "vless://x@127.0.0.1:1", {}).kind,
            TunnelAnswer::Kind::Success);
  StderrCapture log;
  EXPECT_EQ(vpn_control(state, VpnCommandCode::Reload, "vless://x@127.0.0.1:1", {}).kind,
            TunnelAnswer::Kind::Success);
  EXPECT_EQ(log.count("[vpn] замена конфига не удалась (движок не отчитался о перезагрузке) — "
                      "поднимаем туннель заново"),
            1u);
  EXPECT_EQ(journal_count("start "), 2u);
  EXPECT_TRUE(tunnel_is_connected(*state));
  vpn_control(state, VpnCommandCode::Stop, "", {});
}

// UDP DNS responders on addresses of the test's loopback: each answers the
// probe's query after its delay.
class DnsResponder {
 public:
  // Binding to port 53 works only with the privileges the isolated run has; a bind failure is
  // recorded and the test goes on. Queries are answered one at a time, so each waits behind the
  // delay of the one before.
  DnsResponder(const std::string& address, std::chrono::milliseconds delay) : delay_(delay) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(53);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
      ADD_FAILURE() << "responder " << address << ": " << std::strerror(errno);
    thread_ = std::thread([this] {
      std::uint8_t buf[512];
      for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // n < 12 covers an error, the 0 returned once the destructor shuts the socket down, and
        // datagrams shorter than a DNS header. Each of these ends the thread.
        ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len);
        if (n < 12) return;
        std::this_thread::sleep_for(delay_);
        // Rewrites the two flag bytes of the header so the echoed query goes back as a response.
        // The id and question are returned as received.
        buf[2] = 0x81;
        buf[3] = 0x80;
        ::sendto(fd_, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&peer), len);
      }
    });
  }
  // shutdown wakes the blocked recvfrom, so the thread returns and join does not hang.
  ~DnsResponder() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

 private:
  int fd_;
  std::chrono::milliseconds delay_;
  std::thread thread_;
};

// True only when ip ran to a normal exit with code 0.
bool run_ip(const std::vector<std::string>& args) {
  auto r = run_command("/usr/sbin/ip", args);
  return r.exited && r.exit_code == 0;
}

// The host has only a local stub in resolv.conf; the bypass resolver comes
// from NetworkManager's file, which the tests move from one responder to
// another (on a tmpfs over /run of the test's own mount namespace).
class ReloadWithPinnedResolver : public ServiceTest {
 protected:
  // The base SetUp may have skipped, and that skip does not stop this function, hence the check.
  // The tmpfs over /run lives only in this namespace's private mounts. resolv.conf then lists only
  // the local stub, which sends the service to the NetworkManager file. "addr replace" succeeds
  // even if an earlier test already added the address.
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped()) return;
    ::signal(SIGPIPE, SIG_IGN);  // as in the core: a dead engine's pipe fails the write
    ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, "size=64k"), 0);
    run_mounted_ = true;
    std::filesystem::create_directories("/run/NetworkManager");
    set_resolv_conf("nameserver 127.0.0.53\n");
    for (const char* a : {"10.53.0.1/32", "10.53.0.2/32"})
      ASSERT_TRUE(run_ip({"addr", "replace", a, "dev", "lo"}));
    upstream("10.53.0.1");
  }
  // MNT_DETACH unmounts /run even if something still holds it open. resolv.conf goes back to the
  // text the environment set.
  void TearDown() override {
    if (run_mounted_) ::umount2("/run", MNT_DETACH);
    set_resolv_conf("nameserver 192.0.2.53\n");
  }
  // Writes the NetworkManager file with a single nameserver line; this is how a test moves the
  // system's resolver.
  void upstream(const std::string& address) {
    std::ofstream("/run/NetworkManager/resolv.conf", std::ios::trunc) << "nameserver " << address << "\n";
  }
  bool run_mounted_ = false;
  // Reads the config the service wrote under APPDATA and returns the `server` of the entry tagged
  // "dns-local". Returns "" when no such entry exists.
  std::string configured_resolver() {
    auto doc = nlohmann::json::parse(ravu::test::read_file(dir_.file("data/Ravu Connect/vpn_config.json")));
    for (const auto& server : doc["dns"]["servers"])
      if (server["tag"] == "dns-local") return server.value("server", "");
    return "";
  }
  std::vector<std::string> engine_pids() {
    std::vector<std::string> pids;
    std::ifstream in(dir_.file("journal"));
    for (std::string l; std::getline(in, l);)
      if (l.rfind("pid ", 0) == 0) pids.push_back(l.substr(4));
    return pids;
  }
  // The third whitespace-separated field of /proc/<pid>/stat is the state letter. A missing file
  // fails the stream and gives false, and a zombie ("Z") also counts as gone.
  static bool alive(const std::string& pid) {
    std::string state;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string skip;
    stat >> skip >> skip >> state;
    return stat && state != "Z";
  }
};

TEST_F(ReloadWithPinnedResolver, ResolverGoneIsPinnedAgain) {
  auto env = engine_env({});
  // Both responders answer at once. Only the change in the NetworkManager file, not a dead server,
  // makes the pinned resolver count as gone.
  DnsResponder first("10.53.0.1", 0ms), second("10.53.0.2", 0ms);
  auto state = make_state(fast_timings());
  ASSERT_EQ(vpn_control(state, VpnCommandCode::BringUp, "vless://x@127.0.0.1:1", {}).kind,
            TunnelAnswer::Kind::Success);
  EXPECT_EQ(configured_resolver(), "10.53.0.1");
  upstream("10.53.0.2");
  StderrCapture log;
  EXPECT_EQ(vpn_control(state, VpnCommandCode::Reload, "vless://x@127.0.0.1:1", {}).kind,
            TunnelAnswer::Kind::Success);
  EXPECT_EQ(log.count("[vpn] закреплённый резолвер пропал из системы — ищем заново"), 1u);
  EXPECT_EQ(log.count("[vpn] конфиг заменён на живом туннеле, разрыва не было"), 1u);
  EXPECT_EQ(configured_resolver(), "10.53.0.2");
  // One reload command and a single start show the config was swapped on the running engine.
  EXPECT_EQ(journal_count("reload "), 1u);
  EXPECT_EQ(journal_count("start "), 1u);
  vpn_control(state, VpnCommandCode::Stop, "", {});
}

// The engine dies while the reload looks for a new resolver: noticed by the
// exit watcher before the command would go out, or only by the failed write.
TEST_F(ReloadWithPinnedResolver, EngineGoneBeforeTheCommandGivesOneNewEngine) {
  // The 20 ms watch lets the exit watcher see the death before the reload sends its command. The
  // 60 s watch leaves the failed write as the only sign.
  for (auto watch : {20ms, 60'000ms}) {
    SCOPED_TRACE("exit watch every " + std::to_string(watch.count()) + " ms");
    // Each iteration reads engine pids from the journal, so the one from the earlier pass is
    // removed.
    std::filesystem::remove(dir_.file("journal"));
    upstream("10.53.0.1");
    auto env = engine_env({});
    // The 400 ms delay of the new resolver holds the reload in its search long enough for the
    // engine to be killed.
    DnsResponder first("10.53.0.1", 0ms), slow("10.53.0.2", 400ms);
    TunnelTimings t = fast_timings();
    t.exit_watch_interval = watch;
    auto state = make_state(t);
    ASSERT_EQ(vpn_control(state, VpnCommandCode::BringUp, "vless://x@127.0.0.1:1", {}).kind,
              TunnelAnswer::Kind::Success);
    upstream("10.53.0.2");
    StderrCapture log;
    std::thread reload([&] {
      EXPECT_EQ(vpn_control(state, VpnCommandCode::Reload, "vless://x@127.0.0.1:1", {}).kind,
                TunnelAnswer::Kind::Success);
    });
    // Polls for up to 2 s for the log line that marks the start of the resolver search, the same
    // one the previous test counts.
    for (auto until = Clock::now() + 2s;
         log.count("закреплённый резолвер пропал") == 0 && Clock::now() < until;)
      std::this_thread::sleep_for(2ms);
    auto pids = engine_pids();
    ASSERT_EQ(pids.size(), 1u);
    ::kill(std::stoi(pids[0]), SIGKILL);
    reload.join();
    pids = engine_pids();
    // Exactly one replacement engine: the killed one is gone and the second is running.
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_FALSE(alive(pids[0]));
    EXPECT_TRUE(alive(pids[1]));
    EXPECT_TRUE(tunnel_is_connected(*state));
    // No reload command reached either engine; the service brought the tunnel up from scratch.
    EXPECT_EQ(journal_count("reload "), 0u);
    EXPECT_EQ(log.count("[vpn] замена конфига не удалась (движок не принял команду) — поднимаем "
                        "туннель заново"),
              watch == 20ms ? 0u : 1u);
    EXPECT_EQ(configured_resolver(), "10.53.0.2");
    vpn_control(state, VpnCommandCode::Stop, "", {});
  }
}

// Each entry of /proc/self/task is one thread of this process.
std::size_t thread_count() {
  std::size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
}

TEST_F(ServiceTest, SupervisionEndsWithTheStop) {
  auto env = engine_env({});
  auto state = make_state(fast_timings());
  // Threads of earlier tests in this process end first.
  for (auto until = Clock::now() + 2s; thread_count() > 1 && Clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  // The baseline is taken after leftover threads from earlier tests have had up to 2 s to end.
  std::size_t baseline = thread_count();
  ASSERT_EQ(vpn_control(state, VpnCommandCode::BringUp, "vless://x@127.0.0.1:1", {}).kind,
            TunnelAnswer::Kind::Success);
  // Readers, exit watcher, tunnel check and delayed resets, all with minutes to wait.
  EXPECT_GE(thread_count(), baseline + 5);
  vpn_control(state, VpnCommandCode::Stop, "", {});
  auto deadline = Clock::now() + 1s;
  while (thread_count() > baseline && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(thread_count(), baseline);
}

TEST_F(ServiceTest, ConnectedEngineRecordsItsRun) {
  auto env = engine_env({});
  auto state = make_state(fast_timings());
  ASSERT_EQ(vpn_control(state, VpnCommandCode::BringUp, "vless://x@127.0.0.1:1", {}).kind,
            TunnelAnswer::Kind::Success);
  {
    std::lock_guard lk(state->lock);
    // The first run gets a 64-hex-digit secret, port 9787 and generation 1. control_api carries
    // the same secret.
    EXPECT_TRUE(std::regex_match(state->run_secret, std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(state->run_port, 9787);
    EXPECT_EQ(state->run_generation, 1u);
    ASSERT_TRUE(state->control_api);
    EXPECT_EQ(state->control_api->secret, state->run_secret);
  }
  vpn_control(state, VpnCommandCode::Stop, "", {});
  std::lock_guard lk(state->lock);
  EXPECT_FALSE(state->control_api);
  EXPECT_EQ(state->run_generation, 1u);  // kept after the stop
  // The stop clears control_api and keeps the last run's generation, while the counter for the
  // next run has already moved to 2.
  EXPECT_EQ(state->next_generation.load(), 2u);
}

// A listener at the tunnel-check address that answers, or closes without a
// byte, by a script per connection (the last entry repeats).
class ProbeServer {
 public:
  enum Reply { Answer, Close };
  // Binds port 443 on the probe address. The script is indexed by connection count with the last
  // entry repeating: for {Close, Answer} the first connection is closed and every later one is
  // answered.
  explicit ProbeServer(std::vector<Reply> script) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(443);
    ::inet_pton(AF_INET, kProbeAddress.c_str(), &sa.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd_, 8) != 0)
      ADD_FAILURE() << "probe listener: " << std::strerror(errno);
    thread_ = std::thread([this] { serve(); });
  }
  ~ProbeServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::vector<Clock::time_point> accepted() {
    std::lock_guard lk(mu_);
    return accepted_;
  }
  std::string first_request() {
    std::lock_guard lk(mu_);
    return first_request_;
  }
  // True once at least `n` connections were accepted, false if `limit` passes first.
  bool wait_connections(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return accepted_.size() >= n; });
  }

 private:
  // Reads until the end of the request headers, or until the peer closes or errors. Records the
  // first request and each accept time under mu_. An answer is a single byte before the close.
  // accept fails once the destructor shuts the listener down, which ends the loop.
  void serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string request;
      char buf[512];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      Reply reply;
      {
        std::lock_guard lk(mu_);
        // With a two-entry script, connection 0 uses entry 0 and connection 5 uses entry min(5, 1)
        // = 1.
        reply = script_[std::min(accepted_.size(), script_.size() - 1)];
        if (accepted_.empty()) first_request_ = request;
        accepted_.push_back(Clock::now());
      }
      cv_.notify_all();
      // The negation discards the write result without the unused-result warning.
      if (reply == Answer) (void)!::write(c, "H", 1);
      ::close(c);
    }
  }
  std::vector<Reply> script_;
  int fd_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Clock::time_point> accepted_;
  std::string first_request_;
};

class TunnelCheck : public ServiceTest {
 protected:
  // The first probe comes after 20 ms and each probe may take up to 1 s. run_generation is set so
  // a check started for the same generation counts as the current run.
  std::shared_ptr<ServiceState> check_state(std::uint64_t generation,
                                            std::chrono::milliseconds suspect_wait = 45ms,
                                            std::chrono::milliseconds interval_cap = 150ms) {
    TunnelTimings t = fast_timings();
    t.tunnel_check_first_wait = 20ms;
    t.tunnel_check_suspect_wait = suspect_wait;
    t.tunnel_check_interval_cap = interval_cap;
    t.probe_timeout = 1s;
    auto state = make_state(t);
    state->run_generation = generation;
    return state;
  }
  CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(TunnelCheck, TwoFailedProbesAskForARestart) {
  ProbeServer server({ProbeServer::Close});
  auto state = check_state(7);
  StderrCapture log;
  // Two failed probes, the second one suspect wait after the first, lead to one restart request,
  // and then the check returns.
  run_tunnel_check(cancel_, state, 7);  // ends by itself
  EXPECT_EQ(restarts(), 1);
  auto times = server.accepted();
  ASSERT_EQ(times.size(), 2u);
  // The second probe waits the 45 ms suspect wait after the first failure.
  EXPECT_GE(times[1] - times[0], 45ms);
  EXPECT_EQ(server.first_request(),
            "HEAD / HTTP/1.1\r\nHost: " + kProbeAddress +
                "\r\nConnection: close\r\n\r\n");
  std::string text = log.text();
  auto one = text.find("[vpn] туннель поднят, но проверка через него не проходит (1)");
  auto two = text.find("[vpn] туннель поднят, но проверка через него не проходит (2)");
  auto last = text.find("[vpn] через туннель не идёт ничего — перечитываю конфиг");
  EXPECT_NE(one, std::string::npos);
  EXPECT_LT(one, two);
  EXPECT_LT(two, last);
  EXPECT_NE(last, std::string::npos);
}

TEST_F(TunnelCheck, RefusedConnectionsCountAsFailures) {
  // Nothing listens on the address.
  auto state = check_state(1);
  // With no listener each connect is refused, and that refusal counts as a failed probe like a
  // close does.
  run_tunnel_check(cancel_, state, 1);
  EXPECT_EQ(restarts(), 1);
}

TEST_F(TunnelCheck, IntervalsGrowWhileHealthyAndRestartAfterAFailure) {
  ProbeServer server({ProbeServer::Close, ProbeServer::Answer});
  auto state = check_state(3, 40ms, 100ms);
  StderrCapture log;
  std::thread check([&] { run_tunnel_check(cancel_, state, 3); });
  // Five connections give the four gaps checked below. Cancelling ends the otherwise endless
  // healthy loop.
  bool enough = server.wait_connections(5, 5s);
  cancel_->store(true);
  check.join();
  ASSERT_TRUE(enough);
  auto times = server.accepted();
  // After the failure 40 ms, then 2 x min(interval, 100 ms): 80, 160, 200.
  const std::vector<std::chrono::milliseconds> expected = {40ms, 80ms, 160ms, 200ms};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i + 1] - times[i]);
    // The gaps may be 2 ms short of the schedule and up to 100 ms long, to allow for scheduling
    // delay.
    EXPECT_GE(gap, expected[i] - 2ms) << "gap " << i;
    EXPECT_LT(gap, expected[i] + 100ms) << "gap " << i;
  }
  EXPECT_EQ(log.count("не проходит (1)"), 1u);
  EXPECT_EQ(log.count("не проходит (2)"), 0u);
  EXPECT_EQ(restarts(), 0);
}

TEST_F(TunnelCheck, NewerRunEndsItWithoutProbing) {
  ProbeServer server({ProbeServer::Answer});
  auto state = check_state(5);
  // The state's generation 5 is newer than the 4 the check was started for, so it returns before
  // any probe.
  run_tunnel_check(cancel_, state, 4);
  EXPECT_TRUE(server.accepted().empty());
  EXPECT_EQ(restarts(), 0);
}

TEST_F(TunnelCheck, CancelEndsTheFirstWait) {
  ProbeServer server({ProbeServer::Answer});
  TunnelTimings t = fast_timings();
  t.tunnel_check_first_wait = 30s;
  auto state = make_state(t);
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    cancel_->store(true);
  });
  auto before = Clock::now();
  // Cancelling 50 ms into a 30 s first wait must end the check within 500 ms and without a probe.
  run_tunnel_check(cancel_, state, 0);
  stopper.join();
  EXPECT_LT(Clock::now() - before, 500ms);
  EXPECT_TRUE(server.accepted().empty());
}

class DnsWatch : public ServiceTest {
 protected:
  // Puts back the resolv.conf text the environment set, since these tests rewrite it.
  void TearDown() override { set_resolv_conf("nameserver 192.0.2.53\n"); }
  std::shared_ptr<ServiceState> watch_state() {
    TunnelTimings t = fast_timings();
    t.dns_watch_interval = 20ms;
    return make_state(t);
  }
  CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(DnsWatch, ResolverGoneAsksForOneRestart) {
  auto state = watch_state();
  StderrCapture log;
  // The watch checks every 20 ms whether the address is still listed in resolv.conf.
  std::thread watch([&] { watch_system_dns("192.0.2.53", cancel_, state); });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(restarts(), 0);  // still listed
  set_resolv_conf("nameserver 192.0.2.99\n");
  // Once the address disappears, the watch asks for one restart and returns without being
  // cancelled.
  watch.join();  // ends by itself after its one request
  EXPECT_EQ(restarts(), 1);
  EXPECT_EQ(log.count("[vpn] системный DNS сменился (192.0.2.53 больше не числится) — переподнимаю туннель"),
            1u);
}

TEST_F(DnsWatch, TextThatIsNoAddressNeverFires) {
  auto state = watch_state();
  // Text that does not parse as an address never triggers a restart, so only the cancel flag ends
  // this watch.
  std::thread watch([&] { watch_system_dns("resolver.invalid", cancel_, state); });
  std::this_thread::sleep_for(150ms);
  cancel_->store(true);
  watch.join();
  EXPECT_EQ(restarts(), 0);
}

// A documentation, private or loopback address would fail every probe and
// ask for a restart after each bring-up.
TEST(TunnelCheckSetting, ShippedEndpointIsAPublicAddress) {
  in_addr a{};
  ASSERT_EQ(::inet_pton(AF_INET, default_tunnel_settings().probe_address.c_str(), &a), 1);
  // Converted to host order so the shifts below compare leading bits.
  const std::uint32_t ip = ntohl(a.s_addr);
  const std::pair<std::uint32_t, int> reserved[] = {
      {0x00000000, 8},  {0x0a000000, 8},  {0x64400000, 10}, {0x7f000000, 8},
      {0xa9fe0000, 16}, {0xac100000, 12}, {0xc0000200, 24}, {0xc0a80000, 16},
      {0xc6120000, 15}, {0xc6336400, 24}, {0xcb007100, 24}, {0xe0000000, 3}};
  // Compares only the first `bits` bits: with bits 12, both values are shifted right by 20 before
  // comparing.
  for (auto [net, bits] : reserved)
    EXPECT_NE(ip >> (32 - bits), net >> (32 - bits)) << default_tunnel_settings().probe_address;
  EXPECT_EQ(default_tunnel_settings().probe_port, 443);
}

TEST(Waits, CancellableWaitStopsWithinAStep) {
  std::atomic<bool> cancel{false};
  auto before = Clock::now();
  // Returns true when the whole 30 ms passed uncancelled, and false when cancelled. The flag is
  // checked every 10 ms step.
  EXPECT_TRUE(cancellable_wait(cancel, 30ms, 10ms));
  EXPECT_GE(Clock::now() - before, 30ms);
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    cancel.store(true);
  });
  before = Clock::now();
  EXPECT_FALSE(cancellable_wait(cancel, 10s, 10ms));
  // Cancelled 20 ms into a 10 s wait, it must stop within about one step; 200 ms leaves scheduling
  // slack.
  EXPECT_LT(Clock::now() - before, 200ms);
  t.join();
}

// What the core reads from the engine.
struct TotalsCase {
  std::string body;
  // Empty means the body must be rejected.
  std::optional<std::pair<std::int64_t, std::int64_t>> totals;  // up, down
};

// Makes gtest show the body, not raw bytes, when a case fails.
void PrintTo(const TotalsCase& c, std::ostream* os) { *os << c.body; }

class TotalsBodies : public ::testing::TestWithParam<TotalsCase> {};

TEST_P(TotalsBodies, Parse) {
  auto got = parse_totals(GetParam().body);
  if (!GetParam().totals) {
    EXPECT_FALSE(got) << GetParam().body;
    return;
  }
  ASSERT_TRUE(got) << GetParam().body;
  EXPECT_EQ(got->upload_total, GetParam().totals->first);
  EXPECT_EQ(got->download_total, GetParam().totals->second);
}

// Missing fields read as 0. A two-element array is read as (up, down) and an empty array as (0,
// 0). Fractions, exponents, strings, null and 2^63 are rejected, while INT64_MIN is accepted.
// Duplicate keys, trailing text, a bare number and an empty body are rejected. Unknown nested
// fields are skipped. The names use the index because bodies are not valid test names.
INSTANTIATE_TEST_SUITE_P(
    Traffic, TotalsBodies,
    ::testing::Values(
        TotalsCase{R"({"downloadTotal":5})", {{0, 5}}}, TotalsCase{"[7, 9]", {{7, 9}}},
        TotalsCase{"[]", {{0, 0}}}, TotalsCase{"[1,2,3]", std::nullopt},
        TotalsCase{R"({"uploadTotal":1.5})", std::nullopt},
        TotalsCase{R"({"uploadTotal":"5"})", std::nullopt},
        TotalsCase{R"({"uploadTotal":null})", std::nullopt},
        TotalsCase{R"({"uploadTotal":1e3})", std::nullopt},
        TotalsCase{R"({"uploadTotal":9223372036854775808})", std::nullopt},
        TotalsCase{R"({"uploadTotal":-9223372036854775808,"downloadTotal":-1})",
                   {{INT64_MIN, -1}}},
        TotalsCase{R"({"uploadTotal":1,"uploadTotal":2})", std::nullopt},
        TotalsCase{R"( {"connections":[{"a":{"b":[null,true,1.5,"x"]}}],"memory":9,"uploadTotal":3} )",
                   {{3, 0}}},
        TotalsCase{R"({"uploadTotal":1} x)", std::nullopt}, TotalsCase{"5", std::nullopt},
        TotalsCase{"", std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(EngineLines, StartReports) {
  std::string error;
  // An `ok` without kind or error is accepted. A failure report keeps kind and error and ignores
  // extra fields. A duplicate `ok` fails with its position in the error text, and a non-boolean
  // `ok` fails.
  auto ok = parse_start_report(R"({"ok":true})", &error);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->ok);
  auto fail = parse_start_report(R"({"error":"x","kind":"config","ok":false,"extra":[1]})", &error);
  ASSERT_TRUE(fail);
  EXPECT_FALSE(fail->ok);
  EXPECT_EQ(fail->kind, "config");
  EXPECT_EQ(fail->error, "x");
  EXPECT_FALSE(parse_start_report(R"({"ok":true,"ok":true})", &error));
  EXPECT_EQ(error, "duplicate field `ok` at line 1 column 15");
  EXPECT_FALSE(parse_start_report(R"({"ok":"yes"})", &error));
}

TEST(EngineLines, ReloadCommand) {
  // The command is one JSON line ending in a newline, with the path unescaped even with a space. A
  // path holding a byte that is not valid UTF-8 gives no line.
  EXPECT_EQ(reload_command_line("/home/u/.config/Ravu Connect/vpn_config.json"),
            "{\"cmd\":\"reload\",\"config\":\"/home/u/.config/Ravu Connect/vpn_config.json\"}\n");
  EXPECT_FALSE(reload_command_line("/home/\xff/vpn_config.json"));
}

TEST(FailureTexts, Classification) {
  // Matching ignores case, but a lone "permission" or "exists" is not enough.
  EXPECT_TRUE(is_permission_error("open /dev/net/tun: OPERATION NOT PERMITTED"));
  EXPECT_TRUE(is_permission_error("Permission denied (os error 13)"));
  EXPECT_FALSE(is_permission_error("permission"));
  EXPECT_TRUE(is_adapter_busy_error("Object Already Exists"));
  EXPECT_TRUE(is_adapter_busy_error("file already exists"));
  EXPECT_FALSE(is_adapter_busy_error("exists"));
}

TEST(FailureTexts, PermissionHintWithoutPath) {
  EXPECT_EQ(permission_diagnosis(std::nullopt),
            "нет прав на создание VPN-туннеля (CAP_NET_ADMIN). Запустите скрипт установки install.sh ещё раз — "
            "права выдаются при установке.");
}

TEST(ControlSecret, SixtyFourHexDigitsEachTime) {
  // Two draws must both be 64 lowercase hex digits and must differ.
  auto a = draw_control_secret();
  auto b = draw_control_secret();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{64}")));
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace ravu::core

