#include "vpn/routing_plan.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "apps/app_filters.h"
#include "datadir.h"
#include "ravu/ip_text.h"
#include "log.h"
#include "ravu/domain_name.h"
#include "ravu/unicode.h"

namespace ravu::core {
namespace {

constexpr std::string_view kRuPreset = "preset:all_ru";
constexpr size_t kScriptHeadBytes = 4096;

constexpr std::array<std::string_view, 11> kSystemDirs = {
    "/",          "/bin",           "/sbin",           "/usr/bin",
    "/opt/bin",   "/usr/sbin",      "/snap/bin",       "/usr/games",
    "/usr/local/bin", "/usr/local/sbin", "/usr/local/games"};

// Fills a plan's lists, each with an index of its ASCII-folded entries so
// that long site lists stay cheap to de-duplicate.
class PlanBuilder {
 public:
  explicit PlanBuilder(RoutingPlan& plan)
      : plan(plan),
        lists_{&plan.process_names, &plan.process_paths, &plan.app_dirs, &plan.domains,
               &plan.domain_suffixes, &plan.ip_cidrs, &plan.rule_set_names} {
    for (size_t i = 0; i < lists_.size(); ++i)
      for (const auto& entry : *lists_[i]) seen_[i].insert(unicode::ascii_lower(entry));
  }

  // Appends `text` unless an entry equal under ASCII case folding is present.
  void add(std::vector<std::string>& list, std::string_view text) {
    size_t i = 0;
    while (lists_[i] != &list) ++i;
    if (seen_[i].insert(unicode::ascii_lower(text)).second) list.emplace_back(text);
  }

  void add_exec_path(std::string_view path);

  RoutingPlan& plan;

 private:
  std::array<std::vector<std::string>*, 7> lists_;
  std::array<std::unordered_set<std::string>, 7> seen_;
};

void PlanBuilder::add_exec_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return;
  add(plan.process_paths, path);
  std::string name = path_file_name(path);
  if (!name.empty() && name != ".") add(plan.process_names, name);
  std::string parent = path_parent(path);
  if (is_app_dir(parent)) add(plan.app_dirs, parent);
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The engine refuses the whole file for a prefix it cannot read, so such a
// block is left out: "010" style or wider than the address family.
bool prefix_fits(std::string_view prefix, bool ipv6) {
  if (prefix.size() > 1 && prefix.front() == '0') return false;
  if (prefix.size() > 3) return false;
  int value = std::atoi(std::string(prefix).c_str());
  return value <= (ipv6 ? 128 : 32);
}

// `added`: the services with domains already added; a second name of one
// would only add the same entries again.
void add_site(PlanBuilder& b, const std::string& site, std::unordered_set<const Service*>& added) {
  RoutingPlan& plan = b.plan;
  std::string_view trimmed = unicode::trim(site);
  if (!trimmed.empty()) {
    size_t slash = trimmed.find('/');
    if (slash != std::string_view::npos) {
      std::string_view address = trimmed.substr(0, slash);
      std::string_view prefix = trimmed.substr(slash + 1);
      bool v4 = is_ipv4_text(address);
      if ((v4 || is_ipv6_text(address)) && all_digits(prefix)) {
        if (prefix_fits(prefix, !v4))
          b.add(plan.ip_cidrs, trimmed);
        else
          log_vpn(std::string("⚠️ адрес «").append(trimmed).append(
              "» пропущен: неверная длина префикса"));
        return;
      }
    } else if (is_ipv4_text(trimmed)) {
      b.add(plan.ip_cidrs, std::string(trimmed) + "/32");
      return;
    } else if (is_ipv6_text(trimmed)) {
      b.add(plan.ip_cidrs, std::string(trimmed) + "/128");
      return;
    }
  }
  const Service* service = find_service(site);
  if (service && !service->domains.empty() && !added.insert(service).second) return;
  auto add_domain = [&](std::string_view candidate) {
    std::string domain = normalize_site_domain(candidate);
    if (domain.empty()) return;
    b.add(plan.domains, domain);
    b.add(plan.domain_suffixes, "." + domain);
  };
  if (service && !service->domains.empty()) {
    for (const auto& d : service->domains) add_domain(d);
  } else {
    add_domain(site);
  }
  if (service) {
    for (const auto& cidr : service->ip_cidrs) b.add(plan.ip_cidrs, cidr);
    for (const auto& name : service->rule_sets) b.add(plan.rule_set_names, name);
  }
}

// The path with every symbolic link followed. The kernel resolves it in one
// open; realpath() stands in when /proc is not there.
std::optional<std::string> canonical_path(const std::string& path) {
  int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string link(PATH_MAX, '\0');
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link.data(), link.size());
  ::close(fd);
  if (n > 0 && link[0] == '/') return unicode::to_valid_utf8(std::string_view(link.data(), static_cast<size_t>(n)));
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return unicode::to_valid_utf8(resolved.get());
}

// The program a "#!" wrapper hands over to with "exec /path ...".
std::optional<std::string> script_target(const std::string& path) {
  // Non-blocking so that a FIFO among the chosen paths cannot stall connect.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string head(kScriptHeadBytes, '\0');
  ssize_t n = ::read(fd, head.data(), head.size());
  ::close(fd);
  if (n < 2 || head[0] != '#' || head[1] != '!') return std::nullopt;
  head.resize(static_cast<size_t>(n));
  std::string text = unicode::to_valid_utf8(head);
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = unicode::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.size() < 5 || !line.starts_with("exec ")) continue;
    for (std::string_view word : unicode::split_whitespace(line.substr(5))) {
      if (word.front() == '-' || word.find('=') != std::string_view::npos) continue;
      while (!word.empty() && (word.front() == '\'' || word.front() == '"')) word.remove_prefix(1);
      while (!word.empty() && (word.back() == '\'' || word.back() == '"')) word.remove_suffix(1);
      if (!word.empty() && word.front() == '/') return std::string(word);
      break;  // the first plain word decides the line
    }
  }
  return std::nullopt;
}

std::string file_name_lower(std::string_view path) { return unicode::to_lower(path_file_name(path)); }

// Adds the executables of running processes that carry one of the names.
void add_running_processes(PlanBuilder& b, const std::unordered_set<std::string>& names) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return;
  const pid_t self = ::getpid();
  std::string link(PATH_MAX, '\0');
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!all_digits(name) || name.size() > 10) continue;
    unsigned long long pid = std::strtoull(entry->d_name, nullptr, 10);
    if (pid > UINT32_MAX || static_cast<pid_t>(pid) == self) continue;
    std::string exe = "/proc/" + std::string(name) + "/exe";
    ssize_t n = ::readlink(exe.c_str(), link.data(), link.size());
    if (n <= 0) continue;
    std::string target = unicode::to_valid_utf8(std::string_view(link.data(), static_cast<size_t>(n)));
    if (target.ends_with(" (deleted)")) continue;
    if (names.count(file_name_lower(target))) b.add_exec_path(target);
  }
  ::closedir(dir);
}

}  // namespace

std::string normalize_path(std::string_view path) {
  bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto part : parts) {
    if (!out.empty() || absolute) out += '/';
    out += part;
  }
  if (absolute && out.empty()) return "/";
  if (out.empty()) return ".";
  return out;
}

bool is_app_dir(std::string_view dir) {
  std::string normal = normalize_path(dir);
  if (normal.empty()) return false;
  for (auto sys : kSystemDirs)
    if (normal == sys) return false;
  if (const char* home = std::getenv("HOME"))
    if (normal == normalize_path(unicode::to_valid_utf8(home))) return false;
  return true;
}

void add_exec_path(RoutingPlan& plan, std::string_view path) { PlanBuilder(plan).add_exec_path(path); }

RoutingPlan build_routing_plan(const RoutingChoice& choice) {
  RoutingPlan plan;
  PlanBuilder b(plan);
  plan.selected = choice.mode == "selected";
  std::vector<std::string> sites = choice.sites;
  if (plan.selected ? choice.ru_preset_selected : choice.ru_preset_everywhere)
    sites.emplace_back(kRuPreset);

  for (const auto& app : choice.apps) {
    const std::string& exe = app.exe_path;
    if (is_own_program_path(exe)) continue;
    std::string name = path_file_name(exe);
    if (!name.empty() && name != ".") b.add(plan.process_names, name);
    if (!exe.empty()) b.add(plan.process_paths, exe);
    std::string parent = path_parent(exe);
    if (parent != "." && is_app_dir(parent)) b.add(plan.app_dirs, parent);
  }

  std::unordered_set<const Service*> added_services;
  for (const auto& site : sites) {
    if (site == kRuPreset)
      plan.ru_preset = true;
    else
      add_site(b, site, added_services);
  }

  const std::vector<std::string> chosen = plan.process_paths;
  for (const auto& entry : chosen) {
    if (auto canonical = canonical_path(entry)) b.add_exec_path(*canonical);
    if (auto target = script_target(entry)) b.add_exec_path(*target);
  }

  std::unordered_set<std::string> names;
  for (const auto& path : plan.process_paths) names.insert(file_name_lower(path));
  for (const auto& name : plan.process_names) names.insert(unicode::to_lower(name));
  if (!names.empty()) add_running_processes(b, names);
  return plan;
}

}  // namespace ravu::core
