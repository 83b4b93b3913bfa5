#include "sys/proc_scan.h"

#include <charconv>
#include <memory>

#include <dirent.h>
#include <unistd.h>

namespace ravu::core {

std::optional<std::uint32_t> parse_pid(std::string_view name) {
  if (name.starts_with('+')) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return value;
}

std::optional<std::string> read_link(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    if (target.size() >= (1u << 20)) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

bool for_each_other_process(const std::function<void(std::uint32_t)>& visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return false;
  const auto self = static_cast<std::uint32_t>(::getpid());
  while (dirent* entry = ::readdir(dir.get())) {
    auto pid = parse_pid(entry->d_name);
    if (pid && *pid != self) visit(*pid);
  }
  return true;
}

}  // namespace ravu::core
