// countries.json: the last region list, kept for the flag icons at start.
#pragma once

#include <string>
#include <vector>

#include "store/records.h"

namespace ravu::desktop {

// Compact array, each region's keys in lexicographic order.
std::string countries_json_text(const std::vector<Country>& countries);
// Writes countries.json; returns the error text (a failure is also logged).
std::string save_cached_countries(const std::vector<Country>& countries);
// The non-empty `icon_url` texts of the cached list, in order; empty when the
// file is missing or is not a JSON array.
std::vector<std::string> load_cached_icon_urls();
std::vector<std::string> cached_icon_urls(std::string_view countries_json);

}  // namespace ravu::desktop
