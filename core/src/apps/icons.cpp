#include "apps/icons.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>

#include <openssl/evp.h>

#include "apps/apps_cache.h"
#include "apps/bounded_file.h"
#include "apps/installed_scan.h"
#include "apps/parallel_runs.h"
#include "log.h"
#include "ravu/unicode.h"

namespace ravu::core {
namespace {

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

// "svg" only for an exact lower-case extension; a leading dot alone is none.
bool has_svg_extension(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "svg";
}

const std::vector<IconDir>& icon_dirs() {
  static const auto* dirs = new std::vector<IconDir>(icon_dirs_for(icon_search_dirs(), kPixmapsDir));
  return *dirs;
}

struct IconWork {
  IconDirIndex index{icon_dirs().size()};
  std::vector<std::size_t> positions;
  std::vector<std::string> exe_paths;
  std::mutex results_lock;
  // Work index, the item's text and the cache's copy of it (made by the
  // worker, so that the copies of a large list are made in parallel).
  struct Result {
    std::size_t index;
    std::string url;
    std::string stored;
  };
  std::vector<Result> results;
};

std::string resolve_exe_icon(const std::string& exe_path, IconDirIndex& index) {
  auto name = icon_name_for(exe_path);
  if (!name || name->empty()) return {};
  return resolve_icon_in(*name, icon_dirs(), &index);
}

void resolve_work_item(IconWork& work, std::size_t index) {
  std::string url;
  try {
    url = resolve_exe_icon(work.exe_paths[index], work.index);
  } catch (...) {
    write_log_line("[apps] паника при извлечении значка (" + work.exe_paths[index] + ")");
    url.clear();
  }
  std::string stored = url;
  std::lock_guard lock(work.results_lock);
  work.results.push_back({index, std::move(url), std::move(stored)});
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

std::vector<IconDir> icon_dirs_for(const std::vector<std::string>& bases, std::string_view pixmaps_dir) {
  std::vector<IconDir> out;
  for (const auto& base : bases) {
    std::string theme = join_path(base, "hicolor");
    for (std::string_view size : kIconSizes) out.push_back({join_path(join_path(theme, size), "apps"), true});
    out.push_back({join_path(theme, "scalable/apps"), false});
  }
  out.push_back({std::string(pixmaps_dir), true});
  return out;
}

struct IconDirIndex::Listing {
  std::once_flag once;
  bool known = false;  // false: the folder could not be listed, try every file
  std::unordered_map<std::string, bool> regular;  // entry name -> is a regular file
};

IconDirIndex::IconDirIndex(std::size_t dirs) {
  listings_.reserve(dirs);
  for (std::size_t i = 0; i < dirs; ++i) listings_.push_back(std::make_unique<Listing>());
}

IconDirIndex::~IconDirIndex() = default;

IconDirIndex::Entry IconDirIndex::find(std::size_t slot, const std::string& dir, const std::string& name) {
  Listing& listing = *listings_.at(slot);
  std::call_once(listing.once, [&] {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
      // Only a folder that is not there is known to be empty; one that may
      // not be listed can still hold readable files.
      listing.known = errno == ENOENT || errno == ENOTDIR;
      return;
    }
    while (const dirent* ent = ::readdir(d)) listing.regular.emplace(ent->d_name, ent->d_type == DT_REG);
    ::closedir(d);
    listing.known = true;
  });
  if (!listing.known) return Entry::Unknown;
  auto it = listing.regular.find(name);
  if (it == listing.regular.end()) return Entry::Absent;
  return it->second ? Entry::Regular : Entry::Other;
}

std::string resolve_icon_in(std::string_view icon, const std::vector<IconDir>& dirs, IconDirIndex* index) {
  if (icon.empty()) return {};
  if (icon.starts_with('/')) return icon_data_url(std::string(icon)).value_or(std::string());
  const std::string png = std::string(icon) + ".png";
  const std::string svg = std::string(icon) + ".svg";
  // A name with a "/" reaches below the listed folder.
  bool use_index = index && icon.find('/') == std::string_view::npos;
  auto try_file = [&](std::size_t slot, const std::string& file) -> std::optional<std::string> {
    auto entry = use_index ? index->find(slot, dirs[slot].path, file) : IconDirIndex::Entry::Unknown;
    if (entry == IconDirIndex::Entry::Absent) return std::nullopt;
    return icon_data_url(join_path(dirs[slot].path, file), entry == IconDirIndex::Entry::Regular);
  };
  for (std::size_t slot = 0; slot < dirs.size(); ++slot) {
    if (dirs[slot].png)
      if (auto url = try_file(slot, png)) return std::move(*url);
    if (auto url = try_file(slot, svg)) return std::move(*url);
  }
  return {};
}

std::string resolve_icon(std::string_view icon, const std::vector<std::string>& bases,
                         std::string_view pixmaps_dir, bool listed) {
  auto dirs = icon_dirs_for(bases, pixmaps_dir);
  IconDirIndex index(dirs.size());
  return resolve_icon_in(icon, dirs, listed ? &index : nullptr);
}

std::optional<std::string> icon_data_url(const std::string& path, bool listed_regular) {
  // One buffer per thread for the raw bytes; the URL is encoded in place.
  thread_local std::string raw;
  raw.clear();
  if (!append_regular_file(path, kIconFileCap, raw, listed_regular) || raw.empty()) return std::nullopt;
  std::string url = has_svg_extension(path) ? "data:image/svg+xml;base64," : "data:image/png;base64,";
  std::size_t prefix = url.size();
  url.resize(prefix + 4 * ((raw.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(url.data() + prefix),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  url.resize(prefix + static_cast<std::size_t>(std::max(n, 0)));
  return url;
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

  run_indexed(work.exe_paths.size(), kMaxScanThreads,
              [&work](std::size_t index) { resolve_work_item(work, index); });

  std::lock_guard lock(cache.icon_lock);
  if (!cache.icon_urls) cache.icon_urls.emplace();
  for (auto& [index, url, stored] : work.results) {
    AppItem& item = items[work.positions[index]];
    (*cache.icon_urls)[item.exe_path] = std::move(stored);
    item.icon = std::move(url);
  }
  return items;
}

}  // namespace ravu::core
