#include "apps/apps_cache.h"

#include <malloc.h>

#include "apps/app_filters.h"
#include "apps/icons.h"
#include "apps/installed_scan.h"
#include "apps/running_scan.h"
#include "log.h"
#include "sys/threads.h"

namespace ravu::core {

std::shared_ptr<AppsCache> make_apps_cache() { return std::make_shared<AppsCache>(); }

void run_app_scan_thread(std::shared_ptr<AppsCache> cache) {
  try {
    (void)scan_installed_apps(*cache);
  } catch (...) {
    // A failed warm-up ends alone; the next request scans again.
  }
}

nlohmann::json method_scan_apps(const std::shared_ptr<AppsCache>& cache) {
  return {{"apps", apps_to_json(*scan_installed_apps(*cache))}};
}

nlohmann::json method_scan_running(const std::shared_ptr<AppsCache>& cache) {
  std::vector<AppItem> items;
  try {
    items = drop_own_program_apps(dedupe_sort_apps(scan_running_apps()));
  } catch (...) {
    write_log_line("[apps] паника при скане запущенных приложений");
    items.clear();
  }
  items = attach_app_icons(*cache, std::move(items));
  return {{"apps", apps_to_json(items)}};
}

nlohmann::json method_prewarm_apps(const std::shared_ptr<AppsCache>& cache) {
  start_thread_or_exit([cache] { run_app_scan_thread(cache); });
  return {{"ok", true}};
}

nlohmann::json method_release_apps_cache(const std::shared_ptr<AppsCache>& cache) {
  // Taken out under the locks, freed after them.
  std::shared_ptr<const std::vector<AppItem>> apps;
  std::optional<std::unordered_map<std::string, std::string>> icon_urls;
  {
    std::lock_guard lock(cache->apps_lock);
    apps.swap(cache->apps);
  }
  {
    std::lock_guard lock(cache->icon_lock);
    icon_urls.swap(cache->icon_urls);
  }
  apps.reset();
  icon_urls.reset();
  ::malloc_trim(0);
  return {{"ok", true}};
}

}  // namespace ravu::core
