#include "geo/geo_rulesets.h"

#include <array>
#include <mutex>

#include <sys/stat.h>

#include "datadir.h"
#include "log.h"
#include "net/https_client.h"
#include "ravu/build_settings.h"
#include "ravu/private_dir.h"

namespace ravu::core {

namespace {

constexpr std::size_t kMaxRuleSetBytes = 32 * 1024 * 1024;
constexpr std::size_t kMinRuleSetBytes = 100;
constexpr std::chrono::seconds kFreshFor{604800};

using MirrorBases = const char* const (&)[2];

struct BuiltinRuleSet {
  std::string_view file;
  MirrorBases mirrors;
};

const std::array<BuiltinRuleSet, 2> kBuiltinRuleSets = {{
    {"geosite-category-ru.srs", build::kGeositeMirrors},
    {"geoip-ru.srs", build::kGeoipMirrors},
}};

HttpsOptions rule_set_agent_options() {
  HttpsOptions options;
  options.total_timeout = std::chrono::seconds(30);
  options.max_body = kMaxRuleSetBytes;
  return options;
}

// The geo folder, in a data directory that only its owner can change.
bool make_geo_dir(const std::string& geo_dir) {
  return prepare_data_dir(config_dir()).empty() && make_private_dirs(geo_dir).empty();
}

bool fetch_from_mirrors(HttpsClient& agent, MirrorBases mirrors,
                        const std::string& dir, const std::string& file) {
  const std::string target = dir + "/" + file;
  for (auto base : mirrors)
    if (download_rule_set(agent, std::string(base) + file, target, file)) return true;
  return false;
}

// Two refreshes would write the same temporary files.
std::mutex refresh_lock;

}  // namespace

bool is_rule_set_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_fresh_file(const std::string& path, std::chrono::system_clock::time_point now) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  if (modified > now) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(now - modified) < kFreshFor;
}

bool download_rule_set(HttpsClient& agent, const std::string& url, const std::string& target,
                       std::string_view file_name) {
  auto response = agent.get(url);
  if (!response.ok || response.status != 200) return false;
  const std::string& body = response.body;
  if (body.size() < kMinRuleSetBytes || !body.starts_with("SRS")) return false;
  if (!write_file_via_tmp(target, body, 0644).empty()) return false;
  log_geo("🌍 Гео-данные обновлены: " + std::string(file_name) + " (" +
          std::to_string(body.size() / 1024) + " КБ)");
  return true;
}

bool geo_update(const std::vector<std::string>& services) {
  std::lock_guard serial(refresh_lock);
  bool updated = false;

  std::string dir = config_dir() + "/geo";
  if (make_geo_dir(dir)) {
    HttpsClient agent(rule_set_agent_options());
    for (const auto& rule_set : kBuiltinRuleSets) {
      const std::string file(rule_set.file);
      if (is_fresh_file(dir + "/" + file)) continue;
      if (fetch_from_mirrors(agent, rule_set.mirrors, dir, file)) updated = true;
    }
  }

  if (services.empty()) return updated;
  dir = config_dir() + "/geo";
  if (!make_geo_dir(dir)) return updated;
  std::vector<std::string> stale;
  for (const auto& name : services) {
    if (!is_rule_set_name(name)) continue;
    std::string file = "geosite-" + name + ".srs";
    if (!is_fresh_file(dir + "/" + file)) stale.push_back(std::move(file));
  }
  if (stale.empty()) return updated;
  HttpsClient agent(rule_set_agent_options());
  for (const auto& file : stale)
    if (fetch_from_mirrors(agent, build::kGeositeMirrors, dir, file)) updated = true;
  return updated;
}

}  // namespace ravu::core
