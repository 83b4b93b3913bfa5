#include "apps/apps_cache.h"

namespace ravu::core {

// Placeholder until the application scans land.
struct AppsCache {};

std::shared_ptr<AppsCache> make_apps_cache() { return std::make_shared<AppsCache>(); }

nlohmann::json method_scan_apps(const std::shared_ptr<AppsCache>&) {
  return {{"apps", nlohmann::json::array()}};
}
nlohmann::json method_scan_running(const std::shared_ptr<AppsCache>&) {
  return {{"apps", nlohmann::json::array()}};
}
nlohmann::json method_prewarm_apps(const std::shared_ptr<AppsCache>&) { return {{"ok", true}}; }
nlohmann::json method_release_apps_cache(const std::shared_ptr<AppsCache>&) {
  return {{"ok", true}};
}

}  // namespace ravu::core
