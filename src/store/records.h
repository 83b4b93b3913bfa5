// The desktop program's own records, kept in account.json and routing.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ravu::desktop {

// One region as stored locally.
struct Country {
  std::int64_t id = 0;
  std::string name;
  std::string city;
  std::string icon;
  std::string icon_url;
  bool is_premium = false;
  std::string name_en;
  std::string city_en;
  bool operator==(const Country&) const = default;
};

struct Account {
  std::string code;  // the account number; empty means logged out
  std::string device_id;
  std::string billing_country;  // "ru", "other" or empty
  std::string language;         // "ru", "en" or empty
  std::optional<Country> selected_country;
  bool operator==(const Account&) const = default;
};

// An application chosen for routing; also part of the core's connect
// parameters.
struct RoutingApp {
  std::string name;
  std::string exe_path;
  bool operator==(const RoutingApp&) const = default;
};

inline constexpr const char* kPresetAllRu = "preset:all_ru";

struct RoutingData {
  std::string mode = "everywhere";
  std::vector<RoutingApp> apps;
  std::vector<std::string> sites;
  // Older layout's separate list of mode "selected": read, merged, dropped.
  std::optional<std::vector<std::string>> sites_selected;
  bool all_ru_everywhere = false;
  bool all_ru_selected = false;
  bool operator==(const RoutingData&) const = default;
};

// What a new installation starts with: the preset on in mode "everywhere".
RoutingData default_routing();

}  // namespace ravu::desktop
