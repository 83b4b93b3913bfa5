// Latency of a tunnel bring-up and stop through the real core with the
// stand-in engine, beside the floors: the stand-in's own spawn-to-report
// time, and spawning and reaping the stand-in alone. The steps of a bring-up
// before the engine starts are timed one by one in this process, so that
// the share of connect beyond the floor shows where it goes. Run as root:
// everything runs in private network namespaces.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cstring>

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "vpn/engine_config.h"
#include "vpn/routing_plan.h"
#include "vpn/service_state.h"
#include "vpn/share_link.h"
#include "vpn/sysdns.h"
#include "vpn/tcp_reset_linux.h"
#include "vpn/traffic.h"
#include "vpn/tunnel_settings.h"

extern char** environ;

using namespace std::chrono;
namespace fs = std::filesystem;
using ravu::test::ChildProcess;
using ravu::test::SpawnOptions;

namespace {

constexpr int kRounds = 40;

double ms_since(steady_clock::time_point t0) {
  return duration<double, std::milli>(steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Engine {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

// Starts the stand-in with piped standard streams, as the core does.
Engine spawn_engine(const std::string& path, const std::string& config) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  std::string a0 = path, a1 = config;
  char* argv[] = {a0.data(), a1.data(), nullptr};
  Engine e;
  if (posix_spawn(&e.pid, path.c_str(), &fa, nullptr, argv, environ) != 0) e.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(devnull);
  e.in = in[1];
  e.out = out[0];
  return e;
}

void read_report(int fd) {
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') {
  }
}

void stop_and_reap(Engine& e) {
  ::close(e.in);
  int st;
  ::waitpid(e.pid, &st, 0);
  ::close(e.out);
}

void bring_loopback_up() {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  ::ioctl(s, SIOCGIFFLAGS, &ifr);
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  ::ioctl(s, SIOCSIFFLAGS, &ifr);
  ::close(s);
}

}  // namespace

int main() {
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) {
    std::fprintf(stderr, "run as root: the benchmark needs private network namespaces\n");
    return 1;
  }
  bring_loopback_up();
  std::string dir = "/tmp/ravu-tunnel-bench";
  fs::remove_all(dir);
  fs::create_directories(dir + "/path");
  fs::copy_file(RAVUCORE_PATH, dir + "/ravucore");
  fs::copy_file(STANDIN_ENGINE_PATH, dir + "/ravuengine");
  std::ofstream(dir + "/resolv.conf") << "nameserver 192.0.2.53\n";

  SpawnOptions core;
  core.program = dir + "/ravucore";
  core.set_env = {{"APPDATA", dir + "/data"}, {"HOME", dir}, {"PATH", dir + "/path"}};
  core.unset_env = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  core.binds = {{dir + "/resolv.conf", "/etc/resolv.conf"}};
  ChildProcess c(core);
  const std::string link = "vless://0b1c5f0e-1111-4222-8333-944445555666@127.0.0.1:8443?type=tcp";
  std::vector<double> connect_ms, disconnect_ms, connecting_ms;
  for (int i = 0; i < kRounds; ++i) {
    auto id = std::to_string(2 * i + 1);
    auto t0 = steady_clock::now();
    c.write_line(R"({"id":)" + id + R"(,"method":"connect","params":{"link":")" + link + R"("}})");
    auto connecting = c.wait_line(
        [](const std::string& l) { return l.find(R"("state":"connecting")") != std::string::npos; },
        seconds(10));
    (void)connecting;
    connecting_ms.push_back(ms_since(t0));
    auto connected = c.wait_line(
        [](const std::string& l) { return l.find(R"("state":"connected")") != std::string::npos; },
        seconds(10));
    if (!connected) {
      std::fprintf(stderr, "no connected event: %s\n", c.stderr_text().c_str());
      return 1;
    }
    connect_ms.push_back(ms_since(t0));
    c.wait_line([&](const std::string& l) { return l.find(R"("id":)" + id + ",") != std::string::npos; });
    auto stop_id = std::to_string(2 * i + 2);
    t0 = steady_clock::now();
    c.write_line(R"({"id":)" + stop_id + R"(,"method":"disconnect"})");
    c.wait_line([&](const std::string& l) { return l.find(R"("id":)" + stop_id + ",") != std::string::npos; });
    disconnect_ms.push_back(ms_since(t0));
    while (c.read_line(milliseconds(0))) {
    }
  }

  // Floors: the stand-in alone, with the configuration the core wrote.
  const std::string config = dir + "/data/Ravu Connect/vpn_config.json";
  std::vector<double> report_floor, reap_floor;
  for (int i = 0; i < kRounds; ++i) {
    auto t0 = steady_clock::now();
    Engine e = spawn_engine(dir + "/ravuengine", config);
    read_report(e.out);
    report_floor.push_back(ms_since(t0));
    stop_and_reap(e);
  }
  // Spawn and reap without waiting for the report in between.
  for (int i = 0; i < kRounds; ++i) {
    auto t0 = steady_clock::now();
    Engine e = spawn_engine(dir + "/ravuengine", config);
    stop_and_reap(e);
    reap_floor.push_back(ms_since(t0));
  }

  // The bring-up's own steps before the spawn, as the core runs them.
  std::vector<double> link_ms, reset_ms, secret_ms, port_ms, resolver_ms, write_ms, client_ms;
  for (int i = 0; i < kRounds; ++i) {
    auto t0 = steady_clock::now();
    nlohmann::json outbound = ravu::core::outbound_from_link(link).outbound;
    link_ms.push_back(ms_since(t0));
    t0 = steady_clock::now();
    ravu::core::RoutingPlan plan = ravu::core::build_routing_plan({});
    ravu::core::reset_app_connections(plan);
    reset_ms.push_back(ms_since(t0));
    t0 = steady_clock::now();
    std::string secret = ravu::core::draw_control_secret().value_or("");
    secret_ms.push_back(ms_since(t0));
    t0 = steady_clock::now();
    std::uint16_t port = ravu::core::choose_control_port();
    port_ms.push_back(ms_since(t0));
    t0 = steady_clock::now();
    std::string pinned = ravu::core::choose_bypass_resolver(dir + "/resolv.conf");
    resolver_ms.push_back(ms_since(t0));
    t0 = steady_clock::now();
    ravu::core::build_engine_config(outbound, plan, secret, port, pinned, dir + "/steps/vpn_config.json",
                                    dir + "/ravuengine");
    write_ms.push_back(ms_since(t0));
    t0 = steady_clock::now();
    auto client = ravu::core::make_control_client();
    client_ms.push_back(ms_since(t0));
  }

  std::printf("connect -> connecting (ms) median %.2f\n", median(connecting_ms));
  double pause = duration<double, std::milli>(ravu::core::TunnelTimings{}.after_stop_pause).count();
  std::printf("connect -> connected (ms)  median %.2f | stand-in spawn -> report floor %.2f | ratio %.2f\n",
              median(connect_ms), median(report_floor), median(connect_ms) / median(report_floor));
  double steps = median(link_ms) + median(reset_ms) + median(secret_ms) + median(port_ms) +
                 median(resolver_ms) + median(write_ms) + median(client_ms);
  std::printf("  where connect goes beyond the floor (%.2f ms):\n", median(connect_ms) - median(report_floor));
  std::printf("    request read -> connecting event      %6.2f ms\n", median(connecting_ms));
  std::printf("    share link -> outbound                %6.2f ms\n", median(link_ms));
  std::printf("    routing plan and connection reset     %6.2f ms\n", median(reset_ms));
  std::printf("    control secret                        %6.2f ms\n", median(secret_ms));
  std::printf("    control port                          %6.2f ms\n", median(port_ms));
  std::printf("    bypass resolver decision              %6.2f ms\n", median(resolver_ms));
  std::printf("    configuration built and written       %6.2f ms\n", median(write_ms));
  std::printf("    control API client                    %6.2f ms\n", median(client_ms));
  std::printf("    rest: stop and orphan check, readers, events, threads %6.2f ms\n",
              median(connect_ms) - median(report_floor) - median(connecting_ms) - steps);
  std::printf("disconnect (ms)            median %.2f | stand-in spawn + reap floor %.2f | ratio %.2f\n",
              median(disconnect_ms), median(reap_floor), median(disconnect_ms) / median(reap_floor));
  std::printf("  of which the fixed pause after a stop: %.0f ms; without it %.2f ms, ratio %.2f\n", pause,
              median(disconnect_ms) - pause, (median(disconnect_ms) - pause) / median(reap_floor));
  fs::remove_all(dir);
  return 0;
}
