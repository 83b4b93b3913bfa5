// Filters and ordering shared by the application scans and the routing plan.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/app_item.h"

namespace ravu::core {

// Uninstallers, manuals, diagnostics and the like.
bool is_non_application_entry(std::string_view text);
// One of our own three programs in the running core's directory.
bool is_own_program_path(std::string_view path);
// The same test against an explicit own directory (already normalised).
bool is_own_program_path_in(std::string_view path, std::string_view own_dir);
std::vector<AppItem> drop_own_program_apps(std::vector<AppItem> items);
std::vector<AppItem> dedupe_sort_apps(std::vector<AppItem> items);

}  // namespace ravu::core
