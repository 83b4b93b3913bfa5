#include "app/startup.h"

#include <sys/xattr.h>
#include <xcb/xcb.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include <linux/capability.h>

#include "ravu/unicode.h"
#include "store/paths.h"

namespace ravu::desktop {

namespace {

constexpr int kCapNetAdmin = 12;

// One leading "+" allowed; a lone sign, any other character or an overflow fails.
template <class T>
std::optional<T> parse_unsigned(std::string_view text, int base) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The first field of the "Uid:" value, split at any Unicode white space.
std::string_view first_field(std::string_view text) {
  text = unicode::trim(text);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
    if (unicode::trim(text.substr(i, len)).empty()) break;
    i += len;
  }
  return text.substr(0, i);
}

}  // namespace

TunnelPrograms tunnel_programs(const std::string &program_dir) {
  return {join_path(program_dir, "ravucore"), join_path(program_dir, "ravuengine")};
}

bool tunnel_privileged(const std::optional<std::string> &uid_line, const std::optional<std::string> &cap_eff_line,
                       bool programs_have_net_admin) {
  if (uid_line) {
    std::optional<std::uint32_t> uid = parse_unsigned<std::uint32_t>(first_field(*uid_line), 10);
    if (uid && *uid == 0) return true;
  }
  if (cap_eff_line) {
    std::optional<std::uint64_t> caps = parse_unsigned<std::uint64_t>(unicode::trim(*cap_eff_line), 16);
    if (caps && (*caps >> kCapNetAdmin & 1)) return true;
  }
  return programs_have_net_admin;
}

bool file_has_net_admin(const std::string &path) {
  unsigned char raw[XATTR_CAPS_SZ_3] = {};
  ssize_t n = ::getxattr(path.c_str(), "security.capability", raw, sizeof raw);
  if (n < static_cast<ssize_t>(XATTR_CAPS_SZ_2)) return false;
  auto le32 = [&](int at) {
    return std::uint32_t{raw[at]} | std::uint32_t{raw[at + 1]} << 8 | std::uint32_t{raw[at + 2]} << 16 |
           std::uint32_t{raw[at + 3]} << 24;
  };
  const std::uint32_t magic = le32(0);
  const std::uint32_t revision = magic & VFS_CAP_REVISION_MASK;
  if (revision != VFS_CAP_REVISION_2 && revision != VFS_CAP_REVISION_3) return false;
  const std::uint32_t permitted = le32(4);
  return (magic & VFS_CAP_FLAGS_EFFECTIVE) && (permitted >> kCapNetAdmin & 1);
}

bool programs_have_net_admin(const TunnelPrograms &programs) {
  return file_has_net_admin(programs.core) && file_has_net_admin(programs.engine);
}

std::string privilege_warning(const TunnelPrograms &programs) {
  static constexpr char kCaps[] = "cap_net_admin,cap_net_raw+ep ";
  return std::string("нет CAP_NET_ADMIN и не root — туннель не поднимется. Обычно чинится повторным запуском "
                     "установщика (packaging/install.sh) или вручную: sudo setcap ") +
         kCaps + programs.core + " " + kCaps + programs.engine;
}

std::optional<float> scale_from_text(std::string_view text) {
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !(value > 0.0f)) return std::nullopt;
  return value;
}

std::optional<std::string> display_problem() {
  auto x_reachable = [] {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
  };
  const char *display = std::getenv("DISPLAY");
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  std::string first = platform ? std::string(platform).substr(0, std::string(platform).find(';')) : "";
  const bool alternatives = platform && std::string_view(platform).find(';') != std::string_view::npos;
  if (!platform || first.empty()) {
    if ((!display || !*display) && !std::getenv("WAYLAND_DISPLAY"))
      return "нет дисплея: не заданы ни DISPLAY, ни WAYLAND_DISPLAY";
    if (display && *display && !std::getenv("WAYLAND_DISPLAY") && !x_reachable())
      return std::string("не удалось подключиться к X-серверу \"") + display + "\"";
    return std::nullopt;
  }
  if (first == "xcb" && !alternatives) {
    if (!display || !*display) return "нет дисплея: QT_QPA_PLATFORM=xcb, а DISPLAY не задан";
    if (!x_reachable()) return std::string("не удалось подключиться к X-серверу \"") + display + "\"";
  }
  return std::nullopt;
}

}  // namespace ravu::desktop
