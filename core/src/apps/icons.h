// Application icons as data URLs, from the "hicolor" theme and the pixmaps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/app_item.h"

namespace ravu::core {

struct AppsCache;

// The process-wide table from lowercased exe_path to a desktop entry's
// "Icon" value; the installed scan writes it, the icon workers read it.
void remember_icon_name(std::string_view exe_path, std::string_view icon_name);
std::optional<std::string> icon_name_for(std::string_view exe_path);

// Base directories of the icon look-up, built once per process.
const std::vector<std::string>& icon_search_dirs();
std::vector<std::string> icon_search_dirs_from(const char* home,
                                               const std::vector<std::string>& data_dirs);

// The data URL of an icon value (a name, or an absolute file path), looked
// up under `bases` and then directly in `pixmaps_dir`; empty when none.
std::string resolve_icon(std::string_view icon, const std::vector<std::string>& bases,
                         std::string_view pixmaps_dir);

// "data:<type>;base64,<bytes>" of a non-empty regular file of bounded size.
std::optional<std::string> icon_data_url(const std::string& path);

// Fills `icon` of every item: from the cache's stored URLs, else on up to
// eight threads; stores what it found (the empty text too).
std::vector<AppItem> attach_app_icons(AppsCache& cache, std::vector<AppItem> items);

}  // namespace ravu::core
