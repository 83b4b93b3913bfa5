#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ravu::core {

// One application of the core's lists.
struct AppItem {
  std::string name;
  std::string exe_path;
  std::string icon;  // data URL, or empty
};

inline nlohmann::json to_json_value(const AppItem& item) {
  return {{"exe_path", item.exe_path}, {"icon", item.icon}, {"name", item.name}};
}

}  // namespace ravu::core
