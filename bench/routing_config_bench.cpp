// Routing plan and engine configuration for 200 sites and 50 applications,
// beside two floors: only serialising the finished document, and the work
// that no implementation avoids: serialising, one pass over /proc of the
// same size (each process's exe link read once) and the atomic write of the
// same bytes (temporary file, sync, rename).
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
  std::size_t processes = 0;
  double proc_floor = median_us(kRounds, [&] { processes = proc_pass(); });
  double write_floor = median_us(kRounds, [&] { raw_atomic_write(config_path, text); });
  double unavoidable = floor + proc_floor + write_floor;
  double plan_only = median_us(kRounds, [&] { plan = build_routing_plan(choice); });
  double document = median_us(kRounds, [&] {
    text = ravu::json::dump_compact(engine_config_document(out, plan, secret, 9787, "", config_path, engine));
  });
  double whole = median_us(kRounds, [&] {
    RoutingPlan p = build_routing_plan(choice);
    auto r = build_engine_config(out, p, secret, 9787, "", config_path, engine);
    if (!r.ok()) std::fprintf(stderr, "write failed: %s\n", r.error.c_str());
  });

  std::printf("document: %zu bytes; plan: %zu names, %zu paths, %zu dirs, %zu domains, %zu blocks\n",
              text.size(), plan.process_names.size(), plan.process_paths.size(), plan.app_dirs.size(),
              plan.domains.size(), plan.ip_cidrs.size());
  std::printf("floor (serialise the finished document)  %9.1f us\n", floor);
  std::printf("routing plan (host reads, /proc scan)     %9.1f us\n", plan_only);
  std::printf("document build + serialise               %9.1f us  (%.2fx floor)\n", document, document / floor);
  std::printf("plan + configuration written to disk     %9.1f us  (%.2fx serialising)\n", whole,
              whole / floor);
  std::printf("floor: /proc pass (%zu exe links)         %9.1f us\n", processes, proc_floor);
  std::printf("floor: atomic write (tmp, sync, rename)   %9.1f us\n", write_floor);
  std::printf("floor: serialise + /proc + atomic write   %9.1f us\n", unavoidable);
  std::printf("plan + configuration against that floor   %9.2fx  (aim: within 1.5x)\n", whole / unavoidable);
  return 0;
}
