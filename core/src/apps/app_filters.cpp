#include "apps/app_filters.h"

#include <algorithm>
#include <array>
#include <climits>
#include <unordered_set>

#include <unistd.h>

#include "ravu/unicode.h"

namespace ravu::core {
namespace {

constexpr std::array<std::string_view, 23> kNonApplicationKeywords = {
    "uninstall", "uninst",   "удален",        "удали",   "readme",     "help",
    "manual",    "website",  "web site",      "documentation", "license", "repair",
    "telemetry", "телеметр", "журнал",        "diagnost", "диагност",  "средств",
    "troubleshoot", "activation", "активаци", "webview",  "报告"};

constexpr std::array<std::string_view, 3> kOwnProgramNames = {"ravucore", "ravuengine",
                                                             "ravu-connect"};

std::string slashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The running core's directory, normalised once per process.
const std::string* own_directory() {
  static const std::string* dir = []() -> const std::string* {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return nullptr;
    buf.resize(static_cast<size_t>(n));
    std::string path = slashes(unicode::to_valid_utf8(buf));
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return nullptr;
    std::string parent = path.substr(0, slash);
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    return new std::string(unicode::to_lower(parent));
  }();
  return dir;
}

}  // namespace

bool is_non_application_entry(std::string_view text) {
  std::string lower = unicode::to_lower(text);
  return std::any_of(kNonApplicationKeywords.begin(), kNonApplicationKeywords.end(),
                     [&](std::string_view k) { return lower.find(k) != std::string::npos; });
}

bool is_own_program_path_in(std::string_view path, std::string_view own_dir) {
  std::string p = unicode::to_lower(slashes(path));
  auto slash = p.find_last_of('/');
  if (slash == std::string::npos) return false;
  if (std::string_view(p).substr(0, slash) != own_dir) return false;
  std::string name = p.substr(slash + 1);
  // Four characters, not bytes: ".exe" is ASCII, so a byte test is the same.
  if (name.size() >= 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return std::find(kOwnProgramNames.begin(), kOwnProgramNames.end(), name) != kOwnProgramNames.end();
}

bool is_own_program_path(std::string_view path) {
  const std::string* own = own_directory();
  return own && is_own_program_path_in(path, *own);
}

std::vector<AppItem> drop_own_program_apps(std::vector<AppItem> items) {
  std::erase_if(items, [](const AppItem& a) { return is_own_program_path(a.exe_path); });
  return items;
}

std::vector<AppItem> dedupe_sort_apps(std::vector<AppItem> items) {
  std::unordered_set<std::string> seen;
  std::vector<std::pair<std::string, AppItem>> kept;
  kept.reserve(items.size());
  for (auto& item : items) {
    if (!seen.insert(unicode::to_lower(item.exe_path)).second) continue;
    std::string key = unicode::to_lower(item.name);
    kept.emplace_back(std::move(key), std::move(item));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AppItem> out;
  out.reserve(kept.size());
  for (auto& [key, item] : kept) out.push_back(std::move(item));
  return out;
}

}  // namespace ravu::core
