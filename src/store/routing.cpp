#include "store/routing.h"

#include <algorithm>

#include "ravu/atomic_write.h"
#include "ravu/unicode.h"
#include "store/paths.h"
#include "store/record_json.h"
#include "store/state_files.h"

namespace ravu::desktop {
namespace {

constexpr std::string_view kRoutingFile = "routing.json";

bool& current_mode_flag(RoutingData& routing) {
  return routing.mode == "selected" ? routing.all_ru_selected : routing.all_ru_everywhere;
}

}  // namespace

std::string save_routing(const RoutingData& routing) {
  return save_state_file(kRoutingFile, dump_pretty(routing_json(routing)));
}

std::pair<std::vector<std::string>, bool> strip_preset(const std::vector<std::string>& sites) {
  std::pair<std::vector<std::string>, bool> out;
  for (const auto& site : sites) {
    if (site == kPresetAllRu)
      out.second = true;
    else
      out.first.push_back(site);
  }
  return out;
}

bool repair_routing(RoutingData& routing) {
  bool changed = false;
  if (routing.mode.empty()) {
    routing.mode = "everywhere";
    changed = true;
  }
  for (auto& site : routing.sites) {
    if (site == "All Russian sites" || site == "Все российские сайты") {
      site = kPresetAllRu;
      changed = true;
    }
  }
  auto [sites, had_preset] = strip_preset(routing.sites);
  routing.sites = std::move(sites);
  if (had_preset) {
    routing.all_ru_everywhere = true;
    changed = true;
  }
  if (routing.sites_selected) {
    auto [selected, selected_preset] = strip_preset(*routing.sites_selected);
    routing.sites_selected.reset();
    changed = true;
    if (selected_preset) routing.all_ru_selected = true;
    for (auto& site : selected) {
      bool known = std::any_of(routing.sites.begin(), routing.sites.end(), [&](const auto& s) {
        return unicode::ascii_iequals(s, site);
      });
      if (!known) routing.sites.push_back(std::move(site));
    }
  }
  return changed;
}

RoutingData load_routing() {
  FileRead file = read_state_file(kRoutingFile);
  bool may_overwrite = true;
  if (file.bytes) {
    auto parsed = parse_routing(*file.bytes);
    if (parsed.ok()) {
      RoutingData routing = std::move(*parsed.value);
      if (repair_routing(routing)) save_routing(routing);
      return routing;
    }
    // The rejected content is routing rules only; the defaults replace it
    // even when the copy fails.
    keep_rejected_state_file(kRoutingFile, &*file.bytes, "не разобрался");
  } else if (!file.missing()) {
    // The file exists but cannot be read: keep it rather than overwrite
    // rules that may be valid.
    may_overwrite = keep_rejected_state_file(
        kRoutingFile, nullptr, "не прочитался (" + os_error_text(file.error) + ")");
  }
  RoutingData routing = default_routing();
  if (may_overwrite) save_routing(routing);
  return routing;
}

std::vector<std::string> effective_sites(const RoutingData& routing) {
  std::vector<std::string> out = routing.sites;
  bool flag = routing.mode == "selected" ? routing.all_ru_selected : routing.all_ru_everywhere;
  if (flag) out.emplace_back(kPresetAllRu);
  return out;
}

void set_effective_sites(RoutingData& routing, const std::vector<std::string>& sites) {
  auto [stripped, had_preset] = strip_preset(sites);
  routing.sites = std::move(stripped);
  current_mode_flag(routing) = had_preset;
}

}  // namespace ravu::desktop
