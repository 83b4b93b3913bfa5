// Round trip of "ping" through the real core over pipes, beside a line-echo
// child, free to run anywhere and with everything pinned to one CPU; a burst
// of 1000 "ping" lines in one write until the last reply, beside the same
// burst through the echo child; idle RSS of the core beside a minimal program
// with the same libraries. Run as root (the core runs in its own network
// namespace).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include "child_process.h"

using namespace std::chrono;
using ravu::test::ChildProcess;
using ravu::test::SpawnOptions;

namespace {

constexpr int kRequests = 10000;
constexpr int kBurstLines = 1000;
constexpr int kBurstRounds = 30;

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

// Median milliseconds from one write of `kBurstLines` pings until the last
// reply line has been read.
double burst_ms(ChildProcess& child) {
  std::string burst;
  for (int i = 1; i <= kBurstLines; ++i)
    burst += "{\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}\n";
  std::vector<double> ms;
  for (int round = 0; round < kBurstRounds; ++round) {
    auto t0 = steady_clock::now();
    child.write(burst);
    for (int i = 0; i < kBurstLines; ++i) {
      if (!child.read_line(seconds(5))) {
        std::fprintf(stderr, "burst lost a reply\n");
        return 0;
      }
    }
    ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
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


struct Figures {
  std::vector<double> core_us, echo_us;
  double core_burst = 0, echo_burst = 0;
  std::string core_threads = "?";  // the core's threads after the bursts
};

Figures measure(const SpawnOptions& core, const SpawnOptions& echo) {
  ChildProcess c(core), e(echo);
  Figures f;
  f.core_us = round_trips(c, false);
  f.echo_us = round_trips(e, true);
  f.core_burst = burst_ms(c);
  f.echo_burst = burst_ms(e);
  c.write_line("{\"id\":1000000,\"method\":\"memstats\"}");
  if (auto reply = c.read_line(seconds(5))) {
    auto at = reply->find("\"threads\":");
    if (at != std::string::npos) f.core_threads = reply->substr(at + 10, reply->find_first_of(",}", at) - at - 10);
  }
  c.close_stdin();
  e.close_stdin();
  c.wait_exit(seconds(6));
  e.wait_exit(seconds(2));
  return f;
}

void print(const char* how, const Figures& f, const char* p50_aim) {
  double ratio = pct(f.core_us, 0.5) / std::max(0.001, pct(f.echo_us, 0.5));
  std::printf("ping round trip, %s (us)  core p50 %.1f p99 %.1f | echo floor p50 %.1f p99 %.1f | ratio p50 %.2f%s\n",
              how, pct(f.core_us, 0.5), pct(f.core_us, 0.99), pct(f.echo_us, 0.5), pct(f.echo_us, 0.99),
              ratio, p50_aim);
  std::printf("%d pings in one write, %s (ms)  core %.3f | echo floor %.3f | ratio %.2f (aim: within 5x); "
              "core threads after %d bursts: %s\n",
              kBurstLines, how, f.core_burst, f.echo_burst, f.core_burst / std::max(0.001, f.echo_burst),
              kBurstRounds, f.core_threads.c_str());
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

  {
    ChildProcess c(core), m(minimal);
    std::this_thread::sleep_for(milliseconds(300));
    long core_rss = rss_kib(c.pid()), min_rss = rss_kib(m.pid());
    std::printf("idle RSS (KiB)         core %ld | minimal linked %ld | ratio %.2f\n", core_rss, min_rss,
                static_cast<double>(core_rss) / static_cast<double>(std::max(1L, min_rss)));
    c.close_stdin();
    m.close_stdin();
    c.wait_exit(seconds(6));
    m.wait_exit(seconds(2));
  }

  print("unpinned", measure(core, echo), "");
  // Children and their threads inherit the CPU set of the thread that
  // starts them: everything below shares the CPU this thread runs on.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) {
    std::perror("sched_setaffinity");
    return 1;
  }
  print("pinned", measure(core, echo), " (aim: within 1.3x)");
}
