// The application-list cache and the four application methods.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

namespace ravu::core {

struct AppsCache;

std::shared_ptr<AppsCache> make_apps_cache();

nlohmann::json method_scan_apps(const std::shared_ptr<AppsCache>& cache);
nlohmann::json method_scan_running(const std::shared_ptr<AppsCache>& cache);
nlohmann::json method_prewarm_apps(const std::shared_ptr<AppsCache>& cache);
nlohmann::json method_release_apps_cache(const std::shared_ptr<AppsCache>& cache);

}  // namespace ravu::core
