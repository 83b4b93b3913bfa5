// The self-update: the manifest check on both backend hosts, update.json and
// the banner, the package download and its installation. The check and the
// download run on request threads and touch no application state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_client.h"
#include "app/ports.h"
#include "store/release.h"

namespace ravu::desktop {

class AppState;

// "appimage" when APPIMAGE is set, else "deb" when /etc/debian_version
// exists, else "rpm".
std::string package_kind();
// The name the package is saved under: the URL's last segment (a query
// string included), or "ravu-update" for an empty, "." or ".." segment.
std::string package_file_name(std::string_view url);
// Whether the file holds a whole, non-empty package of `kind` by its magic
// bytes; the error text, empty when it does.
std::string check_package(const std::string &kind, const std::string &path);
bool is_https_url(std::string_view url);

// Limits of the package download.
struct UpdateDownloadLimits {
  AgentSettings agent = update_agent_settings();
  std::uint64_t max_bytes = default_max_bytes();

  static AgentSettings update_agent_settings();
  static std::uint64_t default_max_bytes();
};

// Request-thread bodies behind the backend port.
UpdateCheck check_for_update(ApiClient &client);
PackageDownload download_update(ApiClient &client, const Release &release, const UpdateDownloadLimits &limits);

// Completions and steps on the UI thread.
void on_update_checked(AppState &app, const UpdateCheck &result);
void on_update_downloaded(AppState &app, const PackageDownload &result);

}  // namespace ravu::desktop
