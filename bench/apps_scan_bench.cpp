// Cold and warm "scan_apps" over a generated tree of 1,000 desktop entries
// with icons, beside the time to merely read those files (the I/O floor).
// A cold scan starts from a released cache; the page cache is warm for all
// of them, so the floor is what reading the same bytes costs at best. The
// reply line is timed on its own: turning the list into JSON costs the same
// after a cold or a warm scan. Its text is also timed alone, as a writing
// throughput beside the floor of copying the same bytes. As root the bench
// runs in a pid namespace of its own: the scan also lists the running
// processes, and a loaded host's would swamp the figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apps/apps_cache.h"
#include "apps/installed_scan.h"
#include "ravu/json_write.h"
#include "temp_dir.h"

using namespace std::chrono;

namespace {

constexpr int kEntries = 1000;
constexpr int kRounds = 25;

const char* const kSizes[] = {"128x128", "48x48", "256x256", "32x32"};

std::size_t read_whole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[65536];
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

// Continues in a child that is pid 1 of a new pid namespace with its own
// /proc; the parent only waits and passes on the exit status.
bool enter_own_pid_namespace() {
  if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return false;
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child > 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  bool own_pids = enter_own_pid_namespace();
  ravu::test::TempDir tree;
  std::vector<std::string> files;
  std::string icon_bytes(6000, '\x89');  // about a 48x48 PNG
  for (int i = 0; i < kEntries; ++i) {
    std::string n = std::to_string(i);
    tree.write("bin/prog" + n, "#!/bin/sh\n", 0755);
    std::string icon = "bench-icon-" + n;
    std::string entry = "[Desktop Entry]\nType=Application\nName=Bench App " + n + "\nGenericName=Tool\n" +
                        "Comment=A generated application for the benchmark\nExec=prog" + n + " %U\n" +
                        "Icon=" + icon + "\nCategories=Utility;\nTerminal=false\n" +
                        "[Desktop Action new]\nName=New window\nExec=prog" + n + " --new\n";
    files.push_back(tree.write("data/applications/bench" + n + ".desktop", entry));
    std::string size = kSizes[i % 4];
    files.push_back(tree.write("data/icons/hicolor/" + size + "/apps/" + icon + (i % 5 ? ".png" : ".svg"),
                               icon_bytes));
  }
  // Read once per process by the core: set before the first scan.
  ::setenv("XDG_DATA_HOME", tree.file("user").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", tree.file("data").c_str(), 1);
  ::setenv("HOME", tree.file("home").c_str(), 1);
  ::setenv("PATH", tree.file("bin").c_str(), 1);

  auto cache = ravu::core::make_apps_cache();
  std::vector<double> floor_ms, cold_ms, warm_ms, reply_ms, text_ms, copy_ms;
  std::size_t bytes = 0, apps = 0, reply_bytes = 0;
  for (int round = 0; round < kRounds + 1; ++round) {
    auto t0 = steady_clock::now();
    bytes = 0;
    for (const auto& f : files) bytes += read_whole(f);
    auto t1 = steady_clock::now();
    ravu::core::method_release_apps_cache(cache);
    auto t2 = steady_clock::now();
    auto cold = ravu::core::scan_installed_apps(*cache);
    auto t3 = steady_clock::now();
    auto warm = ravu::core::scan_installed_apps(*cache);
    auto t4 = steady_clock::now();
    nlohmann::json reply = ravu::core::method_scan_apps(cache);
    std::string line = ravu::json::dump_compact(reply);
    auto t5 = steady_clock::now();
    std::string text = ravu::json::dump_compact(reply);
    auto t6 = steady_clock::now();
    std::string copy = text;  // a new buffer, as the writer's
    auto t7 = steady_clock::now();
    if (copy != line) std::fprintf(stderr, "the reply text differs between two writes\n");
    apps = cold->size();
    reply_bytes = line.size();
    if (warm != cold) std::fprintf(stderr, "warm scan did not answer from the cache\n");
    if (round == 0) continue;  // the first round warms the page cache
    floor_ms.push_back(duration<double, std::milli>(t1 - t0).count());
    cold_ms.push_back(duration<double, std::milli>(t3 - t2).count());
    warm_ms.push_back(duration<double, std::milli>(t4 - t3).count());
    reply_ms.push_back(duration<double, std::milli>(t5 - t4).count());
    text_ms.push_back(duration<double, std::milli>(t6 - t5).count());
    copy_ms.push_back(duration<double, std::milli>(t7 - t6).count());
  }
  double f = median(floor_ms), c = median(cold_ms), w = median(warm_ms), r = median(reply_ms);
  std::printf("files: %zu (%zu bytes), apps listed: %zu, reply line: %zu bytes; medians of %d rounds\n",
              files.size(), bytes, apps, reply_bytes, kRounds);
  std::printf("processes visible to the scan: %s\n",
              own_pids ? "this bench only (own pid namespace)" : "the host's (no pid namespace: not root?)");
  std::printf("I/O floor      %8.3f ms\n", f);
  std::printf("cold scan      %8.3f ms  (%.2fx floor; aim: within 1.5x)\n", c, c / f);
  std::printf("warm scan      %8.3f ms  (%.3f%% of cold; aim: under 1%%)\n", w, 100.0 * w / c);
  std::printf("reply line     %8.3f ms  (warm scan, JSON value and its text; %.2fx cold)\n", r, r / c);
  double t = median(text_ms), k = median(copy_ms);
  double mb = static_cast<double>(reply_bytes) / 1e6;
  std::printf("reply text     %8.3f ms  (%.0f MB/s written)\n", t, mb / (t / 1000));
  std::printf("copy floor     %8.3f ms  (%.0f MB/s copied; text at %.2fx; aim: within 3x)\n", k,
              mb / (k / 1000), t / k);
  return 0;
}
