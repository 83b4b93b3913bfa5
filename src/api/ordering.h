// The program's own order of the region list and of the application list
// of the routing screen: case-folded names compared byte by byte.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "api/records.h"
#include "ravu/unicode.h"

namespace ravu::desktop {

// By `sort_order` (none counts as the largest value), then by folded `name`.
bool compare_by_order_then_name(const CountryDto& a, const CountryDto& b);
// Stable: regions equal by that order keep the backend's order.
void sort_regions(std::vector<CountryDto>& regions);

// Stable sort of anything with a `name` text by its folded name.
template <class App>
void sort_apps_by_name(std::vector<App>& apps) {
  if (apps.size() < 2) return;
  std::vector<std::pair<std::string, App>> keyed;
  keyed.reserve(apps.size());
  for (auto& app : apps) {
    std::string key = unicode::to_lower(app.name);
    keyed.emplace_back(std::move(key), std::move(app));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < apps.size(); ++i) apps[i] = std::move(keyed[i].second);
}

}  // namespace ravu::desktop
