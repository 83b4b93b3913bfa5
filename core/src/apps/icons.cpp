#include "apps/icons.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <openssl/evp.h>

#include "apps/apps_cache.h"
#include "apps/bounded_file.h"
#include "apps/installed_scan.h"
#include "log.h"
#include "ravu/unicode.h"

namespace ravu::core {
namespace {

constexpr std::size_t kMaxIconThreads = 8;
// Far above any real theme icon, low enough that a list of URLs stays small.
constexpr std::size_t kIconFileCap = 4 * 1024 * 1024;
constexpr std::string_view kPixmapsDir = "/usr/share/pixmaps";

// 48 before the larger sizes, 32 last.
constexpr std::array<std::string_view, 7> kIconSizes = {"128x128", "96x96",   "64x64", "48x48",
                                                        "256x256", "192x192", "32x32"};

struct IconNameTable {
  std::mutex lock;
  std::unordered_map<std::string, std::string> names;
};

IconNameTable& icon_name_table() {
  // Leaked on purpose: detached scan threads may still use it at exit.
  static auto* table = new IconNameTable;
  return *table;
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// "svg" only for an exact lower-case extension; a leading dot alone is none.
bool has_svg_extension(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "svg";
}

struct IconWork {
  std::vector<std::size_t> positions;
  std::vector<std::string> exe_paths;
  std::atomic<std::size_t> next{0};
  std::mutex results_lock;
  std::vector<std::pair<std::size_t, std::string>> results;
};

std::string resolve_exe_icon(const std::string& exe_path) {
  auto name = icon_name_for(exe_path);
  if (!name || name->empty()) return {};
  return resolve_icon(*name, icon_search_dirs(), kPixmapsDir);
}

void icon_worker(IconWork& work) {
  for (;;) {
    std::size_t index = work.next.fetch_add(1);
    if (index >= work.exe_paths.size()) return;
    std::string url;
    try {
      url = resolve_exe_icon(work.exe_paths[index]);
    } catch (...) {
      write_log_line("[apps] паника при извлечении значка (" + work.exe_paths[index] + ")");
      url.clear();
    }
    std::lock_guard lock(work.results_lock);
    work.results.emplace_back(index, std::move(url));
  }
}

}  // namespace

void remember_icon_name(std::string_view exe_path, std::string_view icon_name) {
  auto& table = icon_name_table();
  std::string key = unicode::to_lower(exe_path);
  std::lock_guard lock(table.lock);
  table.names[std::move(key)] = std::string(icon_name);
}

std::optional<std::string> icon_name_for(std::string_view exe_path) {
  auto& table = icon_name_table();
  std::string key = unicode::to_lower(exe_path);
  std::lock_guard lock(table.lock);
  auto it = table.names.find(key);
  if (it == table.names.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> icon_search_dirs_from(const char* home,
                                               const std::vector<std::string>& data_dirs) {
  std::vector<std::string> out;
  if (home) {
    out.push_back(join_path(home, ".local/share/icons"));
    out.push_back(join_path(home, ".icons"));
  }
  for (const auto& dir : data_dirs) out.push_back(join_path(dir, "icons"));
  out.emplace_back(kPixmapsDir);
  return out;
}

const std::vector<std::string>& icon_search_dirs() {
  static const auto* dirs =
      new std::vector<std::string>(icon_search_dirs_from(std::getenv("HOME"), xdg_data_dirs()));
  return *dirs;
}

std::string resolve_icon(std::string_view icon, const std::vector<std::string>& bases,
                         std::string_view pixmaps_dir) {
  if (icon.empty()) return {};
  if (icon.starts_with('/')) return icon_data_url(std::string(icon)).value_or(std::string());
  std::string png = std::string(icon) + ".png";
  std::string svg = std::string(icon) + ".svg";
  for (const auto& base : bases) {
    std::string theme = join_path(base, "hicolor");
    for (std::string_view size : kIconSizes) {
      std::string apps = join_path(join_path(theme, size), "apps");
      if (auto url = icon_data_url(join_path(apps, png))) return std::move(*url);
      if (auto url = icon_data_url(join_path(apps, svg))) return std::move(*url);
    }
    if (auto url = icon_data_url(join_path(join_path(theme, "scalable/apps"), svg)))
      return std::move(*url);
  }
  if (auto url = icon_data_url(join_path(pixmaps_dir, png))) return std::move(*url);
  if (auto url = icon_data_url(join_path(pixmaps_dir, svg))) return std::move(*url);
  return {};
}

std::optional<std::string> icon_data_url(const std::string& path) {
  auto bytes = read_regular_file(path, kIconFileCap);
  if (!bytes || bytes->empty()) return std::nullopt;
  std::string_view type = has_svg_extension(path) ? "image/svg+xml" : "image/png";
  return "data:" + std::string(type) + ";base64," + base64(*bytes);
}

std::vector<AppItem> attach_app_icons(AppsCache& cache, std::vector<AppItem> items) {
  IconWork work;
  {
    std::lock_guard lock(cache.icon_lock);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (cache.icon_urls) {
        auto it = cache.icon_urls->find(items[i].exe_path);
        if (it != cache.icon_urls->end()) {
          items[i].icon = it->second;
          continue;
        }
      }
      work.positions.push_back(i);
      work.exe_paths.push_back(items[i].exe_path);
    }
  }
  if (work.positions.empty()) return items;

  std::vector<std::thread> threads;
  std::size_t count = std::min(work.positions.size(), kMaxIconThreads);
  try {
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(icon_worker, std::ref(work));
  } catch (...) {
    // Every started worker ends by itself once the counter runs out.
    for (auto& t : threads) t.join();
    throw;
  }
  for (auto& t : threads) t.join();

  std::lock_guard lock(cache.icon_lock);
  if (!cache.icon_urls) cache.icon_urls.emplace();
  for (auto& [index, url] : work.results) {
    AppItem& item = items[work.positions[index]];
    (*cache.icon_urls)[item.exe_path] = url;
    item.icon = std::move(url);
  }
  return items;
}

}  // namespace ravu::core
