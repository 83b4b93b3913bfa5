// The application-list cache and the four application methods.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/app_item.h"

namespace ravu::core {

// One per process. Lock order: `scan_lock` may be held while `apps_lock` or
// `icon_lock` is taken; those two are never held together.
struct AppsCache {
  std::mutex scan_lock;  // held for the whole of an installed scan
  std::mutex apps_lock;
  // Never changed once stored, so handing out the pointer gives every
  // caller its own unchanging list without copying it.
  std::shared_ptr<const std::vector<AppItem>> apps;
  std::mutex icon_lock;
  // exe_path -> data URL; the empty text records "no icon".
  std::optional<std::unordered_map<std::string, std::string>> icon_urls;
};

std::shared_ptr<AppsCache> make_apps_cache();

// Runs one installed scan and drops the result (the cache keeps it).
void run_app_scan_thread(std::shared_ptr<AppsCache> cache);

nlohmann::json method_scan_apps(const std::shared_ptr<AppsCache>& cache);
nlohmann::json method_scan_running(const std::shared_ptr<AppsCache>& cache);
nlohmann::json method_prewarm_apps(const std::shared_ptr<AppsCache>& cache);
nlohmann::json method_release_apps_cache(const std::shared_ptr<AppsCache>& cache);

}  // namespace ravu::core
