// Routing plan and engine configuration for 200 sites and 50 applications,
// beside two floors: only serialising the finished document, and the work
// that no implementation avoids: serialising, the chosen applications' own
// file reads (the real program behind each path, the head of a script), one
// pass over /proc of the same size (each process's exe link read once) and
// the atomic write of the same bytes (temporary file, sync, rename).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "median_time.h"
#include "ravu/json_write.h"
#include "temp_dir.h"
#include "vpn/engine_config.h"
#include "vpn/routing_plan.h"
#include "vpn/share_link.h"

using namespace std::chrono;
using ravu::bench::median_us;
using namespace ravu::core;

namespace {

constexpr int kRounds = 300;

// Reads the exe link of every process once: what matching running
// applications by name needs at least.
std::size_t proc_pass() {
  DIR* dir = ::opendir("/proc");
  if (!dir) return 0;
  std::size_t links = 0;
  char target[PATH_MAX];
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::string exe = std::string("/proc/") + entry->d_name + "/exe";
    if (::readlink(exe.c_str(), target, sizeof target) > 0) ++links;
  }
  ::closedir(dir);
  return links;
}

// For every chosen program: the path opened once and its link in
// /proc/self/fd read (the real program), and its first 4 KiB read (a
// "#!" wrapper names the program it starts).
std::size_t app_reads(const RoutingChoice& choice) {
  std::size_t done = 0;
  char target[PATH_MAX];
  char head[4096];
  for (const auto& app : choice.apps) {
    int fd = ::open(app.exe_path.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
      std::string link = "/proc/self/fd/" + std::to_string(fd);
      if (::readlink(link.c_str(), target, sizeof target) > 0) ++done;
      ::close(fd);
    }
    fd = ::open(app.exe_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      if (::read(fd, head, sizeof head) > 0) ++done;
      ::close(fd);
    }
  }
  return done;
}

// Temporary file, all bytes, sync, rename: the atomic write without any
// bookkeeping.
void raw_atomic_write(const std::string& target, const std::string& bytes) {
  const std::string tmp = target + ".floor.tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::fprintf(stderr, "short write\n");
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), (target + ".floor").c_str());
}

RoutingChoice make_choice(const ravu::test::TempDir& dir) {
  RoutingChoice choice;
  choice.mode = "selected";
  for (int i = 0; i < 50; ++i) {
    std::string name = "app" + std::to_string(i);
    std::string real = dir.write("opt/" + name + "/bin/" + name, "\x7f" "ELF", 0755);
    std::string exe;
    if (i % 3 == 0) {
      exe = dir.write("bin/" + name, "#!/bin/sh\nexec " + real + " \"$@\"\n", 0755);
    } else if (i % 3 == 1) {
      std::filesystem::create_directories(dir.file("links"));
      exe = dir.file("links/" + name);
      std::filesystem::create_symlink(real, exe);
    } else {
      exe = real;
    }
    choice.apps.push_back({name, exe});
  }
  const char* services[] = {"telegram", "youtube", "discord", "ChatGPT", "инстаграм"};
  for (int i = 0; i < 200; ++i) {
    switch (i % 5) {
      case 0: choice.sites.push_back("site" + std::to_string(i) + ".example.com"); break;
      case 1: choice.sites.push_back("10." + std::to_string(i) + ".0.0/16"); break;
      case 2: choice.sites.push_back("203.0.113." + std::to_string(i % 256)); break;
      case 3: choice.sites.push_back(services[(i / 5) % 5]); break;
      default: choice.sites.push_back("Сайт" + std::to_string(i) + ".рф"); break;
    }
  }
  choice.ru_preset_selected = true;
  return choice;
}

}  // namespace

int main() {
  ravu::test::TempDir dir;
  RoutingChoice choice = make_choice(dir);
  nlohmann::json out =
      outbound_from_link("vless://id@srv.example:443?security=reality&fp=chrome&sni=www.example.com&"
                         "pbk=AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA&sid=ab12")
          .outbound;
  const std::string config_path = dir.file("data/vpn_config.json");
  const std::optional<std::string> engine = dir.file("engine/ravuengine");
  const std::string secret(64, 'a');

  RoutingPlan plan = build_routing_plan(choice);
  nlohmann::json doc = engine_config_document(out, plan, secret, 9787, "", config_path, engine);
  std::string text;

  double floor = median_us(kRounds, [&] { text = ravu::json::dump_compact(doc); });
  (void)build_engine_config(out, plan, secret, 9787, "", config_path, engine);  // makes the directory
  std::size_t processes = 0, reads = 0;
  // The floors and the measured work take turns, round by round.
  auto medians = ravu::bench::interleaved_medians_us(
      kRounds, {
                   [&] { processes = proc_pass(); },
                   [&] { reads = app_reads(choice); },
                   [&] { raw_atomic_write(config_path, text); },
                   [&] { plan = build_routing_plan(choice); },
                   [&] {
                     text = ravu::json::dump_compact(
                         engine_config_document(out, plan, secret, 9787, "", config_path, engine));
                   },
                   [&] {
                     RoutingPlan p = build_routing_plan(choice);
                     auto r = build_engine_config(out, p, secret, 9787, "", config_path, engine);
                     if (!r.ok()) std::fprintf(stderr, "write failed: %s\n", r.error.c_str());
                   },
               });
  double proc_floor = medians[0], reads_floor = medians[1], write_floor = medians[2];
  double plan_only = medians[3], document = medians[4], whole = medians[5];
  double unavoidable = floor + reads_floor + proc_floor + write_floor;

  std::printf("document: %zu bytes; plan: %zu names, %zu paths, %zu dirs, %zu domains, %zu blocks\n",
              text.size(), plan.process_names.size(), plan.process_paths.size(), plan.app_dirs.size(),
              plan.domains.size(), plan.ip_cidrs.size());
  std::printf("floor (serialise the finished document)  %9.1f us\n", floor);
  std::printf("routing plan (host reads, /proc scan)     %9.1f us\n", plan_only);
  std::printf("document build + serialise               %9.1f us  (%.2fx floor)\n", document, document / floor);
  std::printf("plan + configuration written to disk     %9.1f us  (%.2fx serialising)\n", whole,
              whole / floor);
  std::printf("floor: program reads (%zu of %zu apps x2)  %9.1f us\n", reads, choice.apps.size(), reads_floor);
  std::printf("floor: /proc pass (%zu exe links)         %9.1f us\n", processes, proc_floor);
  std::printf("plan against its reads + /proc pass       %9.2fx  (aim: within 1.5x)\n",
              plan_only / (reads_floor + proc_floor));
  std::printf("floor: atomic write (tmp, sync, rename)   %9.1f us\n", write_floor);
  std::printf("floor: all four together                 %9.1f us\n", unavoidable);
  std::printf("plan + configuration against that floor   %9.2fx  (aim: within 1.5x)\n", whole / unavoidable);
  return 0;
}
