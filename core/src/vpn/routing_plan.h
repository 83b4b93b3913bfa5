// The routing choice of one "connect" request and the plan made from it.
#pragma once

#include <string>
#include <vector>

namespace ravu::core {

struct RoutingApp {
  std::string name;
  std::string exe_path;
};

struct RoutingChoice {
  std::string mode;  // "selected" or "everywhere"
  std::vector<RoutingApp> apps;
  std::vector<std::string> sites;  // without "preset:all_ru"
  bool ru_preset_everywhere = false;
  bool ru_preset_selected = false;
};

struct RoutingPlan {
  std::vector<std::string> process_names;
  std::vector<std::string> process_paths;
  std::vector<std::string> app_dirs;
  std::vector<std::string> domains;
  std::vector<std::string> domain_suffixes;
  std::vector<std::string> ip_cidrs;
  std::vector<std::string> rule_set_names;
  bool selected = false;
  bool ru_preset = false;
};

RoutingPlan build_routing_plan(const RoutingChoice& choice);

}  // namespace ravu::core
