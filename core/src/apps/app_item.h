#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ravu::core {

// One application of the core's lists.
struct AppItem {
  std::string name;
  std::string exe_path;
  std::string icon;  // data URL, or empty

  bool operator==(const AppItem&) const = default;
};

// {"exe_path":..,"icon":..,"name":..}; "icon" left out when empty.
inline nlohmann::json to_json_value(const AppItem& item) {
  nlohmann::json out = {{"exe_path", item.exe_path}, {"name", item.name}};
  if (!item.icon.empty()) out["icon"] = item.icon;
  return out;
}

inline nlohmann::json apps_to_json(const std::vector<AppItem>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : items) out.push_back(to_json_value(item));
  return out;
}

}  // namespace ravu::core
