// Round trip of "ping" through the real core over pipes, beside a line-echo
// child; idle RSS of the core beside a minimal program with the same
// libraries. Run as root (the core runs in its own network namespace).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

using namespace std::chrono;
using ravu::test::ChildProcess;
using ravu::test::SpawnOptions;

namespace {

constexpr int kRequests = 10000;

std::vector<double> round_trips(ChildProcess& child, bool echo) {
  std::vector<double> us;
  us.reserve(kRequests);
  for (int i = 1; i <= kRequests; ++i) {
    std::string line = "{\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}";
    auto t0 = steady_clock::now();
    child.write_line(line);
    auto reply = child.read_line(seconds(5));
    auto t1 = steady_clock::now();
    if (!reply || (!echo && reply->find("\"ok\":true") == std::string::npos)) {
      std::fprintf(stderr, "bad reply at %d\n", i);
      break;
    }
    us.push_back(duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  return us;
}

double pct(const std::vector<double>& v, double p) {
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long v = 0;
      in >> v;
      return v;
    }
    std::getline(in, key);
  }
  return -1;
}

}  // namespace

int main() {
  SpawnOptions core;
  core.program = std::string(RAVU_BIN_DIR) + "/ravucore";
  core.set_env = {{"APPDATA", "/tmp/ravu-bench-appdata"}};
  SpawnOptions echo;
  echo.program = std::string(RAVU_BIN_DIR) + "/bench_line_echo";
  echo.new_netns = false;
  SpawnOptions minimal;
  minimal.program = std::string(RAVU_BIN_DIR) + "/bench_minimal_linked";
  minimal.new_netns = false;

  ChildProcess c(core), e(echo), m(minimal);
  std::this_thread::sleep_for(milliseconds(300));
  long core_rss = rss_kib(c.pid()), min_rss = rss_kib(m.pid());

  auto core_us = round_trips(c, false);
  auto echo_us = round_trips(e, true);
  std::printf("ping round trip (us)   core p50 %.1f p99 %.1f | echo floor p50 %.1f p99 %.1f | ratio p50 %.2f\n",
              pct(core_us, 0.5), pct(core_us, 0.99), pct(echo_us, 0.5), pct(echo_us, 0.99),
              pct(core_us, 0.5) / std::max(0.001, pct(echo_us, 0.5)));
  std::printf("idle RSS (KiB)         core %ld | minimal linked %ld | ratio %.2f\n", core_rss, min_rss,
              static_cast<double>(core_rss) / static_cast<double>(std::max(1L, min_rss)));
  c.close_stdin();
  e.close_stdin();
  m.close_stdin();
  c.wait_exit(seconds(6));
  e.wait_exit(seconds(2));
  m.wait_exit(seconds(2));
}
