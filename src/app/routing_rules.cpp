// Routing rules: the mode, application and site rules, the preset, removal
// after a confirmation, and the texts the routing screen and settings show.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/flows.h"
#include "app/navigation.h"
#include "core/core_requests.h"
#include "ravu/domain_name.h"
#include "ravu/ip_text.h"
#include "ravu/service_catalogue.h"
#include "ravu/unicode.h"
#include "store/routing.h"
#include "text/translate.h"

namespace ravu::desktop {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a typed site entry turns into.
struct SiteRule {
  enum class Kind { Rule, Nothing, Invalid } kind = Kind::Nothing;
  std::string text;
};

// An address or network the core can route: the prefix must fit the
// family, without leading zeros, or the core leaves the block out.
std::optional<SiteRule> address_rule(const std::string &trimmed) {
  size_t slash = trimmed.find('/');
  if (slash == std::string::npos) {
    if (!is_ip_text(trimmed)) return std::nullopt;
    return SiteRule{SiteRule::Kind::Rule, unicode::to_lower(trimmed)};
  }
  std::string_view address = std::string_view(trimmed).substr(0, slash);
  std::string_view prefix = std::string_view(trimmed).substr(slash + 1);
  const bool v4 = is_ipv4_text(address);
  if (!all_digits(prefix) || !(v4 || is_ipv6_text(address))) return std::nullopt;
  const bool fits = (prefix.size() == 1 || prefix.front() != '0') && prefix.size() <= 3 &&
                    std::atoi(std::string(prefix).c_str()) <= (v4 ? 32 : 128);
  if (!fits) return SiteRule{SiteRule::Kind::Invalid, {}};
  return SiteRule{SiteRule::Kind::Rule, unicode::to_lower(trimmed)};
}

// A host name the engine can match: ASCII letters, digits, "-", "_" and
// ".", labels of at most 63 and at most 253 in all.
bool matchable_domain(std::string_view name) {
  if (name.size() > 253) return false;
  size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok || ++label > 63) return false;
  }
  return true;
}

SiteRule domain_rule(const std::string &trimmed) {
  std::string text = unicode::to_lower(trimmed);
  if (size_t scheme = text.find("://"); scheme != std::string::npos) text.erase(0, scheme + 3);
  for (char cut : {'/', '?', ':'})
    if (size_t at = text.find(cut); at != std::string::npos) text.erase(at);
  if (text.rfind("www.", 0) == 0) text.erase(0, 4);
  std::string domain = normalize_site_domain(text);
  if (domain.empty()) return {SiteRule::Kind::Nothing, {}};
  if (!matchable_domain(domain)) return {SiteRule::Kind::Invalid, {}};
  return {SiteRule::Kind::Rule, domain};
}

SiteRule site_rule_for(const std::string &trimmed) {
  if (const Service *service = find_service(trimmed)) return {SiteRule::Kind::Rule, service->key};
  // The cuts below would drop a blank and keep only part of the entry.
  if (unicode::split_whitespace(trimmed).size() > 1) return {SiteRule::Kind::Invalid, {}};
  if (auto address = address_rule(trimmed)) return *address;
  return domain_rule(trimmed);
}

QString text_of(const AppState &app, const char *key) { return translate_text(app.language, QString::fromLatin1(key)); }

// Saves, then refreshes the rows and restarts the reconnect timer. A failed
// save is logged by the store; the edit stays in memory for the next save.
void save_routing_and_reconnect(AppState &app) {
  save_routing(app.routing);
  routing_texts_ui(app);
  schedule_reconnect(app);
}

void routing_rule_count_text(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  const QString mode = text_of(app, app.routing.mode == "selected" ? "routing_mode_selected_short" : "routing_mode_everywhere");
  const auto n = effective_sites(app.routing).size() + app.routing.apps.size();
  QString count;
  if (app.language == 1) {
    count = QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("rule") : QStringLiteral("rules"));
  } else {
    const auto tens = n % 100, ones = n % 10;
    const char *word = (tens >= 11 && tens <= 14) ? "правил"
                       : ones == 1                ? "правило"
                       : (ones >= 2 && ones <= 4) ? "правила"
                                                  : "правил";
    count = QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
  }
  ui->state().write_routing_mode_label(mode + QStringLiteral(" \u00B7 ") + count);
}

std::vector<RoutingApp> find_routing_apps(const AppState &app, const std::vector<std::string> &keys) {
  std::vector<RoutingApp> found;
  for (const auto &key : keys) {
    auto it = std::find_if(app.scanned_apps.begin(), app.scanned_apps.end(),
                           [&](const AppItem &item) { return item.exe_path == key; });
    if (it != app.scanned_apps.end()) found.push_back({it->name, it->exe_path});
  }
  return found;
}

void add_app_rules(AppState &app) {
  if (app.chosen_app_paths.empty()) return;
  std::vector<std::string> keys(app.chosen_app_paths.begin(), app.chosen_app_paths.end());
  app.chosen_app_paths.clear();
  bool added = false;
  for (auto &record : find_routing_apps(app, keys)) {
    auto &apps = app.routing.apps;
    const bool known = std::any_of(apps.begin(), apps.end(),
                                   [&](const RoutingApp &r) { return unicode::ascii_iequals(r.exe_path, record.exe_path); });
    if (known) continue;
    apps.push_back(std::move(record));
    added = true;
  }
  if (added) {
    save_routing_and_reconnect(app);
    show_toast(app, text_of(app, "toast_app_added"), false);
  }
  start_app_scan(app, false);
}

void add_site_rule(AppState &app) {
  auto ui = app.ui_window();
  const QString typed = ui ? ui->state().routing_search() : QString();
  const std::string trimmed(unicode::trim(typed.toStdString()));
  if (trimmed.empty()) return;
  const SiteRule rule = site_rule_for(trimmed);
  if (rule.kind == SiteRule::Kind::Invalid) {
    // The panel stays open with the text, so the user can correct it.
    show_toast(app, text_of(app, "err_site_invalid"), false);
    return;
  }
  if (rule.kind == SiteRule::Kind::Rule) {
    std::vector<std::string> sites = effective_sites(app.routing);
    const bool duplicate = std::any_of(sites.begin(), sites.end(),
                                       [&](const std::string &s) { return unicode::ascii_iequals(s, rule.text); });
    if (!duplicate) {
      sites.push_back(rule.text);
      set_effective_sites(app.routing, sites);
      save_routing(app.routing);
      routing_texts_ui(app);
      schedule_reconnect(app);
      request_geo_update(app);
      show_toast(app, text_of(app, "toast_site_added"), false);
    }
  }
  start_app_scan(app, false);
}

}  // namespace

void set_routing_mode(AppState &app, const QString &mode) {
  const std::string text = mode.toStdString();
  if (text == app.routing.mode) return;
  app.routing.mode = text;
  routing_mode_ui(app);
  save_routing(app.routing);
  routing_texts_ui(app);
  schedule_reconnect(app);
  show_toast(app, text_of(app, "toast_routing_mode_changed"), false);
}

void switch_routing_tab(AppState &app, const QString &tab) {
  start_app_scan(app, false);
  if (auto ui = app.ui_window()) ui->state().write_routing_tab(tab);
  update_add_rule_enabled(app);
}

void set_routing_search(AppState &app, const QString &text) {
  if (auto ui = app.ui_window()) ui->state().write_routing_search(text);
  if (current_routing_tab(app) == QLatin1String("apps")) routing_lists_ui(app);
  update_add_rule_enabled(app);
}

void add_rule(AppState &app) {
  if (current_routing_tab(app) == QLatin1String("apps"))
    add_app_rules(app);
  else
    add_site_rule(app);
}

void add_service_rule(AppState &app) {
  std::vector<std::string> sites = effective_sites(app.routing);
  if (std::find(sites.begin(), sites.end(), kPresetAllRu) != sites.end()) return;
  sites.emplace_back(kPresetAllRu);
  set_effective_sites(app.routing, sites);
  save_routing_and_reconnect(app);
  show_toast(app, text_of(app, "toast_site_added"), false);
}

void ask_remove_rule(AppState &app, bool is_app, const QString &key) {
  app.pending_delete = AppState::PendingDelete{is_app, key.toStdString()};
  if (auto ui = app.ui_window()) {
    ui->state().write_rule_delete_is_app(is_app);
    ui->state().write_rule_delete_open(true);
  }
}

void confirm_remove_rule(AppState &app) {
  if (!app.pending_delete) return;
  const AppState::PendingDelete pending = std::move(*app.pending_delete);
  app.pending_delete.reset();
  if (pending.is_app) {
    std::erase_if(app.routing.apps, [&](const RoutingApp &r) { return unicode::ascii_iequals(r.exe_path, pending.key); });
  } else {
    std::vector<std::string> sites = effective_sites(app.routing);
    std::erase_if(sites, [&](const std::string &s) { return unicode::ascii_iequals(s, pending.key); });
    set_effective_sites(app.routing, sites);
  }
  save_routing_and_reconnect(app);
  show_toast(app, text_of(app, pending.is_app ? "toast_app_removed" : "toast_site_removed"), false);
}

void routing_texts_ui(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  QList<RuleRow> app_rows;
  for (const auto &rule : app.routing.apps)
    app_rows.push_back({QString::fromStdString(rule.exe_path), QString::fromStdString(rule.name)});
  QList<RuleRow> site_rows;
  bool preset = false;
  for (const auto &site : effective_sites(app.routing)) {
    QString label;
    if (site == kPresetAllRu) {
      preset = true;
      label = text_of(app, "routing_preset_all_ru");
    } else if (const Service *service = find_service(site)) {
      label = QString::fromStdString(service->title.empty() ? service->key : service->title);
    } else {
      label = QString::fromStdString(site);
    }
    site_rows.push_back({QString::fromStdString(site), label});
  }
  ui->state().write_app_rules(std::move(app_rows));
  ui->state().write_site_rules(std::move(site_rows));
  ui->state().write_preset_available(!preset);
  routing_rule_count_text(app);
  routing_lists_ui(app);
}

void routing_mode_ui(AppState &app) {
  if (auto ui = app.ui_window()) ui->state().write_routing_mode(QString::fromStdString(app.routing.mode));
  routing_rule_count_text(app);
}

void on_geo_update_reply(AppState &app, const nlohmann::json &result, const std::string &error) {
  if (!error.empty() || !result.is_object()) return;
  auto updated = result.find("updated");
  if (updated != result.end() && updated->is_boolean() && updated->get<bool>()) schedule_reconnect(app);
}

}  // namespace ravu::desktop
