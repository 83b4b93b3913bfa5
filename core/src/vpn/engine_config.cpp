#include "vpn/engine_config.h"

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>

#include "datadir.h"
#include "ravu/ip_text.h"
#include "log.h"
#include "ravu/domain_name.h"
#include "ravu/json_write.h"
#include "ravu/unicode.h"
#include "vpn/engine_settings.h"

namespace ravu::core {
namespace {

using nlohmann::json;
namespace settings = engine_settings;

constexpr std::string_view kRegexSpecials = "$()*+.?[\\]^{|}";
constexpr std::array<std::string_view, 5> kLogLevels = {"trace", "debug", "info", "warn", "error"};

template <size_t N>
json string_array(const std::array<std::string_view, N>& texts) {
  json out = json::array();
  for (auto text : texts) out.push_back(std::string(text));
  return out;
}

// Split at "," without empty items: the engine refuses empty list entries.
json service_suffixes() {
  json out = json::array();
  std::string_view rest = settings::kServiceSuffixes;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = unicode::trim(rest.substr(0, comma));
    if (!item.empty()) out.push_back(domain_to_ascii(item));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

bool file_exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::string join(std::string dir, std::string_view name) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  dir += name;
  return dir;
}

std::string log_level() {
  const char* value = std::getenv("RAVU_ENGINE_LOG");
  if (!value || !unicode::is_valid_utf8(value)) return "error";
  std::string_view level = value;
  for (auto known : kLogLevels)
    if (level == known) return std::string(known);
  return "error";
}

struct RuleSetFiles {
  json definitions = json::array();
  std::vector<std::string> preset_tags;
  std::vector<std::string> plan_tags;
};

RuleSetFiles find_rule_sets(const RoutingPlan& plan, const std::string& geo_dir) {
  RuleSetFiles found;
  auto consider = [&](const std::string& tag, const std::string& file, std::vector<std::string>& tags) {
    std::string path = join(geo_dir, file);
    if (!file_exists(path)) return;
    found.definitions.push_back({{"type", "local"},
                                 {"tag", tag},
                                 {"format", "binary"},
                                 {"path", unicode::to_valid_utf8(path)}});
    tags.push_back(tag);
  };
  if (plan.ru_preset) {
    consider("geosite-ru", "geosite-category-ru.srs", found.preset_tags);
    consider("geoip-ru", "geoip-ru.srs", found.preset_tags);
  }
  for (const auto& name : plan.rule_set_names) {
    if (name.empty()) continue;
    std::string tag = "geosite-" + name;
    consider(tag, tag + ".srs", found.plan_tags);
  }
  return found;
}

// What UDP the engine refuses outright: everything when the outbound cannot
// carry it, else QUIC only so that browsers fall back to TCP at once.
json udp_policy_rule(const json& outbound, const std::optional<std::string>& engine_path) {
  json all_udp = {{"network", "udp"}, {"action", "reject"}};
  json quic_only = {{"network", "udp"}, {"port", {443}}, {"action", "reject"}};
  auto type = outbound.find("type");
  if (type == outbound.end() || !type->is_string()) return all_udp;
  if (*type != "naive") return quic_only;
  auto uot = outbound.find("udp_over_tcp");
  bool uot_on = uot != outbound.end() && uot->is_object() && uot->contains("enabled") &&
                (*uot)["enabled"].is_boolean() && (*uot)["enabled"].get<bool>();
  if (!uot_on) return all_udp;
  if (!engine_path) return quic_only;
  std::string cronet = join(path_parent(*engine_path), "libcronet.so");
  if (file_exists(cronet)) return quic_only;
  log_vpn("⚠️ не найдена " + cronet +
          " — UDP через naive невозможен, глушим его целиком, чтобы звонки и игры отказывали "
          "сразу, а не ждали таймаута");
  return all_udp;
}

json with_target(json rule, const json& target) {
  for (auto& [key, value] : target.items()) rule[key] = value;
  return rule;
}

json process_name_list(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  auto add = [&](std::string text) {
    if (text.empty() || std::find(out.begin(), out.end(), text) != out.end()) return;
    out.push_back(std::move(text));
  };
  for (const auto& name : names) {
    add(name);
    add(unicode::to_lower(name));
  }
  return json_string_array(out);
}

json process_pattern_list(const RoutingPlan& plan) {
  json out = json::array();
  for (const auto& dir : plan.app_dirs) {
    std::string_view trimmed = dir;
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\'))
      trimmed.remove_suffix(1);
    out.push_back("(?i)^" + regex_escape(std::string(trimmed) + "/") + ".*");
  }
  for (const auto& name : plan.process_names)
    out.push_back("(?i)(?:^|/)" + regex_escape(name) + "$");
  return out;
}

json sorted_unique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return json_string_array(texts);
}

}  // namespace

std::string regex_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (kRegexSpecials.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

json json_string_array(const std::vector<std::string>& texts) {
  json out = json::array();
  for (const auto& text : texts) out.push_back(text);
  return out;
}

json json_string(std::string_view text) { return json(std::string(text)); }

std::string engine_config_path() { return join(config_dir(), "vpn_config.json"); }

json engine_config_document(const json& outbound, const RoutingPlan& plan, const std::string& secret,
                            std::uint16_t port, const std::string& resolver,
                            const std::string& config_path,
                            const std::optional<std::string>& engine_path) {
  const std::string data_dir = path_parent(config_path);
  std::string server;
  if (auto it = outbound.find("server"); it != outbound.end() && it->is_string())
    server = it->get<std::string>();

  std::vector<std::string> domains = plan.domains;
  std::vector<std::string> suffixes = plan.domain_suffixes;
  if (plan.ru_preset) {
    for (auto domain : settings::kPresetDomains) {
      domains.emplace_back(domain);
      suffixes.push_back("." + std::string(domain));
    }
    for (auto tld : settings::kPresetTlds) suffixes.emplace_back(tld);
  }
  const bool has_sites = !domains.empty() || !suffixes.empty();
  RuleSetFiles rule_sets = find_rule_sets(plan, join(data_dir, "geo"));

  const json match_outbound = plan.selected ? "proxy" : "direct";
  const json site_dns_target = plan.selected ? json{{"server", "dns-fake"}, {"rewrite_ttl", 1}}
                                             : json{{"server", "dns-local"}};
  const json local_domains = string_array(settings::kLocalDomains);
  const json local_suffixes = string_array(settings::kLocalSuffixes);
  const json own_suffixes = service_suffixes();
  const json site_domains = json_string_array(domains);
  const json site_suffixes = json_string_array(suffixes);

  json dns_rules = json::array();
  dns_rules.push_back({{"query_type", {"HTTPS", "SVCB"}}, {"action", "reject"}});
  dns_rules.push_back({{"domain", local_domains}, {"domain_suffix", local_suffixes}, {"server", "dns-local"}});
  // A rule without a condition would match every query.
  if (!own_suffixes.empty()) dns_rules.push_back({{"domain_suffix", own_suffixes}, {"server", "dns-local"}});
  if (has_sites)
    dns_rules.push_back(with_target({{"domain", site_domains}, {"domain_suffix", site_suffixes}}, site_dns_target));
  if (std::find(rule_sets.preset_tags.begin(), rule_sets.preset_tags.end(), "geosite-ru") !=
      rule_sets.preset_tags.end())
    dns_rules.push_back(with_target({{"rule_set", {"geosite-ru"}}}, site_dns_target));
  if (!rule_sets.plan_tags.empty())
    dns_rules.push_back(with_target({{"rule_set", json_string_array(rule_sets.plan_tags)}}, site_dns_target));
  if (!plan.selected)
    dns_rules.push_back({{"query_type", {"A", "AAAA"}}, {"server", "dns-fake"}, {"rewrite_ttl", 1}});

  json dns_servers = json::array();
  dns_servers.push_back({{"tag", "dns-remote"},
                         {"type", "https"},
                         {"server", std::string(settings::kRemoteDnsAddress)},
                         {"detour", "proxy"}});
  if (!resolver.empty())
    dns_servers.push_back({{"tag", "dns-local"}, {"type", "udp"}, {"server", resolver}});
  else
    dns_servers.push_back({{"tag", "dns-local"}, {"type", "local"}});
  dns_servers.push_back({{"tag", "dns-fake"}, {"type", "fakeip"}, {"inet4_range", "198.18.0.0/15"}});

  json doh_hosts = string_array(settings::kPublicDohHosts);
  json doh_suffixes = json::array();
  for (auto host : settings::kPublicDohHosts) doh_suffixes.push_back("." + std::string(host));

  json route_rules = json::array();
  route_rules.push_back({{"action", "sniff"}});
  if (!server.empty()) {
    // Rule domains are matched case-sensitively and without IDNA.
    if (is_ip_text(server))
      route_rules.push_back({{"ip_cidr", {server}}, {"outbound", "direct"}});
    else
      route_rules.push_back({{"domain", {domain_to_ascii(server)}}, {"outbound", "direct"}});
  }
  if (!own_suffixes.empty()) route_rules.push_back({{"domain_suffix", own_suffixes}, {"outbound", "direct"}});
  route_rules.push_back({{"port", {53}}, {"action", "hijack-dns"}});
  route_rules.push_back({{"protocol", "dns"}, {"action", "hijack-dns"}});
  route_rules.push_back({{"ip_cidr", {"198.18.0.0/15"}}, {"action", "reject"}});
  route_rules.push_back({{"domain", local_domains}, {"domain_suffix", local_suffixes}, {"outbound", "direct"}});
  route_rules.push_back({{"ip_is_private", true}, {"outbound", "direct"}});
  route_rules.push_back({{"ip_version", 6}, {"action", "reject"}});
  route_rules.push_back({{"domain", doh_hosts}, {"domain_suffix", doh_suffixes}, {"action", "reject"}});
  if (!plan.process_names.empty())
    route_rules.push_back({{"process_name", process_name_list(plan.process_names)}, {"outbound", match_outbound}});
  if (!plan.process_paths.empty())
    route_rules.push_back({{"process_path", json_string_array(plan.process_paths)}, {"outbound", match_outbound}});
  if (!plan.app_dirs.empty() || !plan.process_names.empty())
    route_rules.push_back({{"process_path_regex", process_pattern_list(plan)}, {"outbound", match_outbound}});
  if (has_sites)
    route_rules.push_back({{"domain", site_domains}, {"domain_suffix", site_suffixes}, {"outbound", match_outbound}});
  if (!plan.ip_cidrs.empty())
    route_rules.push_back({{"ip_cidr", sorted_unique(plan.ip_cidrs)}, {"outbound", match_outbound}});
  if (!rule_sets.preset_tags.empty())
    route_rules.push_back({{"rule_set", json_string_array(rule_sets.preset_tags)}, {"outbound", match_outbound}});
  if (!rule_sets.plan_tags.empty())
    route_rules.push_back({{"rule_set", json_string_array(rule_sets.plan_tags)}, {"outbound", match_outbound}});
  route_rules.push_back({{"network", "udp"}, {"port", {135, 137, 138, 139, 5353}}, {"action", "reject"}});
  route_rules.push_back({{"ip_cidr", {"224.0.0.0/3", "ff00::/8"}}, {"action", "reject"}});
  route_rules.push_back(udp_policy_rule(outbound, engine_path));

  json route = {{"rules", std::move(route_rules)},
                {"final", plan.selected ? "direct" : "proxy"},
                {"auto_detect_interface", true},
                {"default_domain_resolver", "dns-local"}};
  if (!rule_sets.definitions.empty()) route["rule_set"] = std::move(rule_sets.definitions);

  json doc;
  doc["log"] = {{"level", log_level()}};
  doc["dns"] = {{"servers", std::move(dns_servers)},
                {"rules", std::move(dns_rules)},
                {"final", plan.selected ? "dns-local" : "dns-remote"},
                {"strategy", "ipv4_only"},
                {"independent_cache", true}};
  doc["inbounds"] = json::array({{{"type", "tun"},
                                  {"tag", "tun-in"},
                                  {"interface_name", "ravutun"},
                                  {"address", {"172.25.213.1/30"}},
                                  {"mtu", 1420},
                                  {"auto_route", true},
                                  {"strict_route", true},
                                  {"stack", "mixed"}}});
  doc["outbounds"] = json::array({outbound, {{"type", "direct"}, {"tag", "direct"}}});
  doc["route"] = std::move(route);
  doc["experimental"] = {
      {"clash_api", {{"external_controller", "127.0.0.1:" + std::to_string(port)}, {"secret", secret}}},
      {"cache_file",
       {{"enabled", true},
        {"path", unicode::to_valid_utf8(join(data_dir, "vpn_cache.db"))},
        {"store_fakeip", true}}}};
  return doc;
}

EngineConfigResult build_engine_config(const json& outbound, const RoutingPlan& plan,
                                       const std::string& secret, std::uint16_t port,
                                       const std::string& resolver, const std::string& config_path,
                                       const std::optional<std::string>& engine_path) {
  json doc = engine_config_document(outbound, plan, secret, port, resolver, config_path, engine_path);
  std::string text = ravu::json::dump_compact(doc);
  std::string error = prepare_data_dir(path_parent(config_path));
  if (error.empty()) error = write_file_via_tmp(config_path, text, 0600);
  if (!error.empty()) return {{}, std::move(error)};
  return {std::move(text), {}};
}

}  // namespace ravu::core
