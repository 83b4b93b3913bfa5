// The routing choice of one "connect" request and the plan made from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ravu/service_catalogue.h"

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

// Every list keeps first-added order and holds no two entries equal under
// ASCII case folding.
struct RoutingPlan {
  std::vector<std::string> process_names;
  std::vector<std::string> process_paths;
  std::vector<std::string> app_dirs;
  std::vector<std::string> domains;          // lower case, ASCII (IDNA) form
  std::vector<std::string> domain_suffixes;  // "." + each domain
  std::vector<std::string> ip_cidrs;
  std::vector<std::string> rule_set_names;
  bool selected = false;
  bool ru_preset = false;
};

// Reads the host (canonical paths, script wrappers, /proc) and never fails;
// only site blocks the engine would refuse are logged as they are left out.
RoutingPlan build_routing_plan(const RoutingChoice& choice);

// Adds an absolute executable path with its file name and directory.
void add_exec_path(RoutingPlan& plan, std::string_view path);
// False for system binary directories and the home directory.
bool is_app_dir(std::string_view dir);
// Lexical: drops "", "." and resolves ".." parts.
std::string normalize_path(std::string_view path);

}  // namespace ravu::core
