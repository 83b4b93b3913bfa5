#include "apps/running_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/app_filters.h"
#include "apps/bounded_file.h"
#include "datadir.h"
#include "ravu/unicode.h"
#include "sys/proc_scan.h"

namespace ravu::core {
namespace {

constexpr std::size_t kMapsBufferSize = 16 * 1024;
// A map has one short line per mapping; this bounds a pathological one.
constexpr std::size_t kMapsCap = 64 * 1024 * 1024;

constexpr std::array<std::string_view, 4> kSystemPathMarkers = {"/usr/lib/", "/usr/libexec/", "/lib/",
                                                                "/lib64/"};

constexpr std::array<std::string_view, 68> kDaemonNames = {
    "xorg", "xwayland", "x11", "systemd", "dbus-daemon", "dbus-broker", "dbus-broker-launch",
    "pulseaudio", "pipewire", "pipewire-pulse", "wireplumber", "networkmanager", "nm-applet",
    "wpa_supplicant", "polkitd", "upowerd", "accounts-daemon", "colord", "udisksd", "packagekitd",
    "modemmanager", "bluetoothd", "blueman-applet", "blueman-tray", "at-spi-bus-launcher",
    "at-spi2-registryd", "gnome-keyring-daemon", "ssh-agent", "gpg-agent", "dirmngr",
    "tracker-miner-fs", "tracker-extract", "tracker-store", "xdg-desktop-portal",
    "xdg-desktop-portal-gtk", "xdg-permission-store", "xdg-document-portal", "speech-dispatcher",
    "avahi-daemon", "cupsd", "cron", "cinnamon", "cinnamon-session", "cinnamon-launcher",
    "cinnamon-settings-daemon", "csd-media-keys", "csd-power", "nemo-desktop", "muffin",
    "gnome-shell", "gsd-media-keys", "gvfsd", "gvfs-udisks2-volume-monitor",
    "gvfs-gphoto2-volume-monitor", "gvfs-mtp-volume-monitor", "gvfs-afc-volume-monitor",
    "gvfs-goa-volume-monitor", "ibus-daemon", "ibus-engine-simple", "ibus-extension-gtk3", "ibus-x11",
    "snapd", "irqbalance", "thermald", "geoclue", "boltd", "rsyslogd", "unattended-upgrade-shutdown"};

constexpr std::array<std::string_view, 7> kGuiLibraryMarkers = {
    "/libX11.so", "/libwayland-client.so", "/libgtk-3", "/libgtk-4",
    "/libgdk-3",  "/libQt5Gui",            "/libQt6Gui"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

bool is_directory_entry(DIR* dir, const dirent* ent) {
  if (ent->d_type == DT_DIR) return true;
  if (ent->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool maps_gui_library(const std::string& maps_path) {
  int fd = open_regular_file(maps_path);
  if (fd < 0) return false;
  LineReader reader(fd, kMapsBufferSize, kMapsCap);
  std::string line;
  while (reader.next(line)) {
    if (!unicode::is_valid_utf8(line)) return false;
    if (contains_any(line, kGuiLibraryMarkers)) return true;
  }
  return false;
}

}  // namespace

std::vector<AppItem> scan_running_apps_in(const std::string& proc_dir, pid_t own_pid) {
  std::vector<AppItem> items;
  DIR* dir = ::opendir(proc_dir.c_str());
  if (!dir) return items;
  while (const dirent* ent = ::readdir(dir)) {
    if (!is_directory_entry(dir, ent)) continue;
    auto pid = parse_pid(ent->d_name);
    if (!pid || static_cast<pid_t>(*pid) == own_pid) continue;
    std::string base = proc_dir + "/" + ent->d_name;
    auto link = read_link(base + "/exe");
    if (!link) continue;
    std::string target = unicode::to_valid_utf8(*link);
    if (target.empty() || target.ends_with(" (deleted)")) continue;
    std::string lower = unicode::to_lower(target);
    if (contains_any(lower, kSystemPathMarkers)) continue;
    std::string lower_name = path_file_name(lower);
    if (std::find(kDaemonNames.begin(), kDaemonNames.end(), lower_name) != kDaemonNames.end()) continue;
    std::string name = path_file_name(target);
    if (is_non_application_entry(name)) continue;
    if (!maps_gui_library(base + "/maps")) continue;
    items.push_back(AppItem{std::move(name), std::move(target), {}});
  }
  ::closedir(dir);
  return items;
}

std::vector<AppItem> scan_running_apps() { return scan_running_apps_in("/proc", ::getpid()); }

}  // namespace ravu::core
