// Installed applications from the freedesktop desktop entries, and the
// executable look-ups that the scans share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/app_item.h"

namespace ravu::core {

struct AppsCache;

// `base` joined with `leaf` by one "/".
std::string join_path(std::string_view base, std::string_view leaf);
// Split at ":", empty parts dropped.
std::vector<std::string> split_path_list(std::string_view value);

// XDG_DATA_DIRS when set, valid UTF-8 and not empty, else
// "/usr/local/share:/usr/share"; read afresh on every call.
std::vector<std::string> xdg_data_dirs();
std::vector<std::string> xdg_data_dirs_from(const char* value);  // nullptr: unset

// The directories of PATH, read once per process.
const std::vector<std::string>& path_dirs();
// First `dir/name` that exists (links followed) and is not a directory.
std::optional<std::string> find_in_path(std::string_view name);
std::optional<std::string> find_in_dirs(std::string_view name, const std::vector<std::string>& dirs);
bool exec_exists(std::string_view text);
bool exec_exists_in(std::string_view text, const std::vector<std::string>& dirs);

// The "applications" directories in search order: the user's one first.
std::vector<std::string> application_dirs();
std::vector<std::string> application_dirs_from(const char* xdg_data_home, const char* home,
                                               const std::vector<std::string>& data_dirs);

struct DesktopEntry {
  std::string name;
  std::string exec;
  std::string icon;
  std::string try_exec;
  bool is_application = true;
  bool hidden = false;
  bool no_display = false;
  bool settings_category = false;
  bool in_group = false;
};

// The "[Desktop Entry]" group of one file, as far as it could be read;
// `listed_regular` as for open_regular_file.
DesktopEntry read_desktop_entry(const std::string& path, bool listed_regular = false);
// The program of an Exec value: the first token that is not a field code,
// stripped of surrounding double quotes; empty when there is none.
std::string exec_program(std::string_view exec);
// The item for an entry that passes every test, with `exe_path` resolved
// against `dirs`.
std::optional<AppItem> accept_desktop_entry(const DesktopEntry& entry,
                                            const std::vector<std::string>& dirs);

// The accepted desktop entries of `app_dirs` (the first file of a name
// masks later ones); records their icon names for the icon look-up.
std::vector<AppItem> scan_desktop_entries(const std::vector<std::string>& app_dirs,
                                          const std::vector<std::string>& dirs);

using AppList = std::shared_ptr<const std::vector<AppItem>>;

// The cached list, or null.
AppList cached_apps(AppsCache& cache);
// The installed and running applications with icons, from the cache when
// it holds a list; a scan fills it.
AppList scan_installed_apps(AppsCache& cache);

}  // namespace ravu::core
