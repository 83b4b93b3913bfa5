// Where the desktop program keeps its files, and how it writes them.
#pragma once

#include <string>
#include <string_view>

namespace ravu::desktop {

// `sub` appended to `base` with one "/" between (an absolute `sub` replaces
// `base`; an empty `base` gives `sub`).
std::string join_path(std::string_view base, std::string_view sub);
// The directory part of `path` ("" when it has none).
std::string parent_path(std::string_view path);
// `path` with the extension of its last component replaced by `ext`
// ("account.json" -> "account.tmp"; a name without one gets "." + ext).
std::string with_extension(std::string_view path, std::string_view ext);

// USERPROFILE, else HOME (each only when not empty), else ".", joined with sub.
std::string home_dir(std::string_view sub);
// "Ravu Connect" under APPDATA when set (even empty), else under ~/.config.
std::string config_dir();
// A file of the data directory.
std::string state_file_path(std::string_view name);
// XDG_RUNTIME_DIR when set (even empty), else TMPDIR when set, else "/tmp".
std::string runtime_dir();
// "Ravu Connect/flags" under LOCALAPPDATA when set, else under ~/.cache.
std::string flag_cache_dir();

// Replaces `path` atomically through its sibling with the extension "tmp".
// The file is created 0600 and missing directories 0700: the state files
// hold the account number. Returns the empty text or the error text.
std::string write_file_atomic(const std::string& path, std::string_view bytes);

// Saves a state file of the data directory with write_file_atomic and logs a
// failure ("<name> не сохранён: <error>"). Returns the error text.
std::string save_state_file(std::string_view name, std::string_view bytes);

// True when "store-managed" exists beside the running executable.
bool is_store_managed();
// The same rule for a given executable path (empty: not known).
bool is_store_managed_at(std::string_view exe_path);

}  // namespace ravu::desktop
