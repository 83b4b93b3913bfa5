#include "apps/installed_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "apps/app_filters.h"
#include "apps/apps_cache.h"
#include "apps/bounded_file.h"
#include "apps/icons.h"
#include "apps/parallel_runs.h"
#include "apps/running_scan.h"
#include "log.h"
#include "ravu/unicode.h"

namespace ravu::core {
namespace {

constexpr std::size_t kDesktopBufferSize = 8 * 1024;
// Real desktop entries are a few KiB, with every translation well under this.
constexpr std::size_t kDesktopFileCap = 1024 * 1024;

bool exists_not_dir(const std::string& path) {
  // A NUL would cut the name short and test some other file.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool has_settings_category(std::string_view value) {
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = value.find(';', pos);
    std::string_view part = value.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (unicode::ascii_iequals(unicode::trim(part), "settings")) return true;
    if (end == std::string_view::npos) return false;
    pos = end + 1;
  }
}

void apply_key(DesktopEntry& e, std::string_view key, std::string_view value) {
  if (key == "Name") {
    e.name = value;
  } else if (key == "Exec") {
    e.exec = value;
  } else if (key == "Icon") {
    e.icon = value;
  } else if (key == "TryExec") {
    e.try_exec = value;
  } else if (key == "Type") {
    e.is_application = value == "Application";
  } else if (key == "Hidden") {
    e.hidden = unicode::ascii_iequals(value, "true");
  } else if (key == "NoDisplay") {
    e.no_display = unicode::ascii_iequals(value, "true");
  } else if (key == "Categories") {
    e.settings_category = has_settings_category(value);
  }
}

bool is_directory_entry(DIR* dir, const dirent* ent) {
  if (ent->d_type == DT_DIR) return true;
  if (ent->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

const char* env_or_null(const char* name) { return std::getenv(name); }

}  // namespace

std::string join_path(std::string_view base, std::string_view leaf) {
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += leaf;
  return out;
}

std::vector<std::string> split_path_list(std::string_view value) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= value.size()) {
    std::size_t end = value.find(':', pos);
    if (end == std::string_view::npos) end = value.size();
    if (end > pos) out.emplace_back(value.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

std::vector<std::string> xdg_data_dirs_from(const char* value) {
  if (value && *value && unicode::is_valid_utf8(value)) return split_path_list(value);
  return {"/usr/local/share", "/usr/share"};
}

std::vector<std::string> xdg_data_dirs() { return xdg_data_dirs_from(env_or_null("XDG_DATA_DIRS")); }

const std::vector<std::string>& path_dirs() {
  // Leaked on purpose: detached scan threads may still read it at exit.
  static const auto* dirs = [] {
    const char* path = env_or_null("PATH");
    return new std::vector<std::string>(path ? split_path_list(path) : std::vector<std::string>{});
  }();
  return *dirs;
}

std::optional<std::string> find_in_dirs(std::string_view name, const std::vector<std::string>& dirs) {
  for (const auto& dir : dirs) {
    std::string candidate = join_path(dir, name);
    if (exists_not_dir(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> find_in_path(std::string_view name) { return find_in_dirs(name, path_dirs()); }

bool exec_exists_in(std::string_view text, const std::vector<std::string>& dirs) {
  if (text.starts_with('/')) return exists_not_dir(std::string(text));
  return find_in_dirs(text, dirs).has_value();
}

bool exec_exists(std::string_view text) { return exec_exists_in(text, path_dirs()); }

std::vector<std::string> application_dirs_from(const char* xdg_data_home, const char* home,
                                               const std::vector<std::string>& data_dirs) {
  std::vector<std::string> out;
  if (xdg_data_home && *xdg_data_home)
    out.push_back(join_path(xdg_data_home, "applications"));
  else if (home)
    out.push_back(join_path(home, ".local/share/applications"));
  for (const auto& dir : data_dirs) out.push_back(join_path(dir, "applications"));
  return out;
}

std::vector<std::string> application_dirs() {
  return application_dirs_from(env_or_null("XDG_DATA_HOME"), env_or_null("HOME"), xdg_data_dirs());
}

DesktopEntry read_desktop_entry(const std::string& path, bool listed_regular) {
  DesktopEntry e;
  int fd = open_regular_file(path, listed_regular);
  if (fd < 0) return e;
  LineReader reader(fd, kDesktopBufferSize, kDesktopFileCap);
  std::string raw;
  while (reader.next(raw)) {
    if (!unicode::is_valid_utf8(raw)) break;
    std::string_view line = unicode::trim(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line == "[Desktop Entry]") {
        e.in_group = true;
      } else if (!e.name.empty() || !e.exec.empty()) {
        break;  // an action group after the entry's own: nothing more to read
      } else {
        e.in_group = false;
      }
      continue;
    }
    if (!e.in_group) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    apply_key(e, unicode::trim(line.substr(0, eq)), unicode::trim(line.substr(eq + 1)));
  }
  return e;
}

std::string exec_program(std::string_view exec) {
  for (std::string_view token : unicode::split_whitespace(exec)) {
    if (token.front() == '%') continue;
    std::size_t first = token.find_first_not_of('"');
    if (first == std::string_view::npos) continue;
    std::size_t last = token.find_last_not_of('"');
    return std::string(token.substr(first, last - first + 1));
  }
  return {};
}

std::optional<AppItem> accept_desktop_entry(const DesktopEntry& e, const std::vector<std::string>& dirs) {
  if (!e.is_application || e.no_display || e.hidden || e.settings_category || e.name.empty() ||
      e.exec.empty())
    return std::nullopt;
  if (!e.try_exec.empty() && !exec_exists_in(e.try_exec, dirs)) return std::nullopt;
  if (is_non_application_entry(e.name)) return std::nullopt;
  std::string program = exec_program(e.exec);
  if (program.empty()) return std::nullopt;
  if (program.starts_with('/')) {
    if (!exec_exists_in(program, dirs)) return std::nullopt;
    return AppItem{e.name, std::move(program), {}};
  }
  auto found = find_in_dirs(program, dirs);
  if (!found) return std::nullopt;
  std::string exe_path = unicode::to_valid_utf8(*found);
  // An absolute found path was just checked; a repaired text, or one from a
  // relative PATH entry (looked up on PATH again), needs the check again.
  if ((exe_path != *found || !exe_path.starts_with('/')) && !exec_exists_in(exe_path, dirs))
    return std::nullopt;
  return AppItem{e.name, std::move(exe_path), {}};
}

std::vector<AppItem> scan_desktop_entries(const std::vector<std::string>& app_dirs,
                                          const std::vector<std::string>& dirs) {
  // Listed first, in order; read and checked on several threads; taken in
  // the listed order, so that the result is the one of reading one by one.
  struct Listed {
    std::string path;
    bool regular;
    DesktopEntry entry;
    std::optional<AppItem> item;
  };
  std::vector<Listed> listed;
  std::unordered_set<std::string> seen;
  for (const auto& dir_path : app_dirs) {
    DIR* dir = ::opendir(dir_path.c_str());
    if (!dir) continue;
    while (const dirent* ent = ::readdir(dir)) {
      std::string_view file_name = ent->d_name;
      if (!file_name.ends_with(".desktop") || !unicode::is_valid_utf8(file_name)) continue;
      if (is_directory_entry(dir, ent)) continue;
      // Marked before reading: a hidden or broken user entry still masks the
      // system's entry of the same name.
      if (!seen.emplace(file_name).second) continue;
      listed.push_back({join_path(dir_path, file_name), ent->d_type == DT_REG, {}, std::nullopt});
    }
    ::closedir(dir);
  }
  run_indexed(listed.size(), kMaxScanThreads, [&](std::size_t i) {
    Listed& l = listed[i];
    l.entry = read_desktop_entry(l.path, l.regular);
    l.item = accept_desktop_entry(l.entry, dirs);
  });
  std::vector<AppItem> items;
  for (auto& l : listed) {
    if (!l.item) continue;
    if (!l.entry.icon.empty()) remember_icon_name(l.item->exe_path, l.entry.icon);
    items.push_back(std::move(*l.item));
  }
  return items;
}

AppList cached_apps(AppsCache& cache) {
  std::lock_guard lock(cache.apps_lock);
  return cache.apps;
}

AppList scan_installed_apps(AppsCache& cache) {
  if (auto cached = cached_apps(cache)) return cached;
  std::lock_guard scan(cache.scan_lock);
  if (auto cached = cached_apps(cache)) return cached;
  auto started = std::chrono::steady_clock::now();

  std::vector<AppItem> items = scan_desktop_entries(application_dirs(), path_dirs());
  std::vector<AppItem> running = scan_running_apps();
  items.insert(items.end(), std::make_move_iterator(running.begin()),
               std::make_move_iterator(running.end()));
  items = drop_own_program_apps(dedupe_sort_apps(std::move(items)));
  auto list = std::make_shared<const std::vector<AppItem>>(attach_app_icons(cache, std::move(items)));

  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  write_log_line("[apps] скан: " + std::to_string(list->size()) + " приложений за " +
                 std::to_string(std::max<long long>(0, elapsed.count())) + " мс");
  {
    std::lock_guard lock(cache.apps_lock);
    cache.apps = list;
  }
  return list;
}

}  // namespace ravu::core
