#include "store/paths.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "linux/log.h"
#include "ravu/atomic_write.h"

namespace ravu::desktop {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_not_empty(const char* name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

constexpr std::string_view kAppDirName = "Ravu Connect";

}  // namespace

std::string join_path(std::string_view base, std::string_view sub) {
  if (base.empty() || (!sub.empty() && sub.front() == '/')) return std::string(sub);
  std::string out(base);
  if (out.back() != '/') out += '/';
  out += sub;
  return out;
}

std::string parent_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return path.size() > 1 ? "/" : "";
  return std::string(path.substr(0, slash));
}

std::string with_extension(std::string_view path, std::string_view ext) {
  auto slash = path.rfind('/');
  size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = path.substr(name_start);
  auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  std::string out(path);
  if (dot != std::string_view::npos && dot != 0) out.resize(name_start + dot);
  out += '.';
  out += ext;
  return out;
}

std::string home_dir(std::string_view sub) {
  std::string home = env_not_empty("USERPROFILE").value_or(env_not_empty("HOME").value_or("."));
  return join_path(home, sub);
}

std::string config_dir() {
  if (auto appdata = env("APPDATA")) return join_path(*appdata, kAppDirName);
  return join_path(home_dir(".config"), kAppDirName);
}

std::string state_file_path(std::string_view name) { return join_path(config_dir(), name); }

std::string runtime_dir() {
  if (auto dir = env("XDG_RUNTIME_DIR")) return *dir;
  return env("TMPDIR").value_or("/tmp");
}

std::string flag_cache_dir() {
  std::string base = env("LOCALAPPDATA").value_or(home_dir(".cache"));
  return join_path(join_path(base, kAppDirName), "flags");
}

std::string write_file_atomic(const std::string& path, std::string_view bytes) {
  return ravu::write_file_atomic(path, bytes, 0600, with_extension(path, "tmp"));
}

std::string save_state_file(std::string_view name, std::string_view bytes) {
  std::string error = write_file_atomic(state_file_path(name), bytes);
  if (!error.empty()) log_ravu(std::string(name) + " не сохранён: " + error);
  return error;
}

bool is_store_managed_at(std::string_view exe_path) {
  std::string dir = parent_path(exe_path);
  if (dir.empty()) return false;
  struct stat st{};
  return ::stat(join_path(dir, "store-managed").c_str(), &st) == 0;
}

bool is_store_managed() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  return is_store_managed_at(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace ravu::desktop
