// The application picker of the routing page: the core's scans, the icons,
// the picker rows and the set of chosen applications.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/flows.h"
#include "app/navigation.h"
#include "icons/png_icon.h"
#include "linux/log.h"
#include "ravu/unicode.h"
#include "text/translate.h"

namespace ravu::desktop {
namespace {

using namespace std::chrono_literals;

// The core bounds no scan itself: this leaves a slow or busy disk ample room.
constexpr std::chrono::milliseconds kAppScanLimit = 30s;

void send_scan(AppState &app, const char *method, void (*completion)(AppState &, const nlohmann::json &, const std::string &)) {
  std::weak_ptr<AppState> weak = app.weak_from_this();
  app.core->send_request(method, nullptr, [weak, completion](const nlohmann::json &result, const std::string &error) {
    with_app(weak, [&](AppState &a) { completion(a, result, error); });
  });
}

std::vector<AppItem> parse_app_list(const nlohmann::json &value) {
  std::vector<AppItem> list;
  if (!value.is_object()) return list;
  auto apps = value.find("apps");
  if (apps == value.end() || !apps->is_array()) return list;
  auto text = [](const nlohmann::json &entry, const char *name) {
    auto it = entry.find(name);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const auto &entry : *apps) {
    if (!entry.is_object()) {
      list.emplace_back();
      continue;
    }
    list.push_back({text(entry, "name"), text(entry, "exe_path"), text(entry, "icon")});
  }
  return list;
}

// Standard alphabet; "=", CR and LF are skipped wherever they stand and
// bits left over at the end are dropped. Any other character fails.
std::optional<std::string> decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' || c == '\r' || c == '\n') continue;
    else return std::nullopt;
    buffer = (buffer << 6) | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::optional<IconBitmap> decode_icon_url(std::string_view url) {
  size_t at = url.find("base64,");
  if (at == std::string_view::npos) return std::nullopt;
  auto bytes = decode_base64(url.substr(at + 7));
  if (!bytes) return std::nullopt;
  auto bitmap = decode_png_icon(*bytes);
  if (bitmap) premultiply_icon_pixels(*bitmap);
  return bitmap;
}

// "scan_apps" with a time limit: at the limit it fails as an error reply
// would, and a reply that comes later is dropped.
void send_app_scan(AppState &app) {
  auto expired = std::make_shared<bool>(false);
  std::weak_ptr<AppState> weak = app.weak_from_this();
  app.app_scan_timer = app.clock->make_timer([weak, expired] {
    with_app(weak, [&](AppState &a) {
      *expired = true;
      on_apps_scanned(a, nullptr, "нет ответа за " + std::to_string(kAppScanLimit.count() / 1000) + " с");
    });
  });
  app.app_scan_timer->start(kAppScanLimit, false);
  app.core->send_request("scan_apps", nullptr, [weak, expired](const nlohmann::json &result, const std::string &error) {
    if (*expired) return;
    with_app(weak, [&](AppState &a) {
      if (a.app_scan_timer) a.app_scan_timer->stop();
      on_apps_scanned(a, result, error);
    });
  });
}

void apply_app_list(AppState &app, std::vector<AppItem> list) {
  for (AppItem &item : list) {
    if (item.icon.empty()) continue;
    if (!app.app_icon_cache.count(item.exe_path))
      if (auto bitmap = decode_icon_url(item.icon)) app.app_icon_cache.emplace(item.exe_path, std::move(*bitmap));
    item.icon.clear();
    item.icon.shrink_to_fit();
  }
  app.scanned_apps = std::move(list);
  if (auto ui = app.ui_window()) ui->state().write_apps_scanning(false);
  routing_lists_ui(app);
}

// Stable, by the lower-cased name compared byte for byte.
void sort_app_list(std::vector<AppItem> &list) {
  std::vector<std::pair<std::string, AppItem>> keyed;
  keyed.reserve(list.size());
  for (auto &item : list) keyed.emplace_back(unicode::to_lower(item.name), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  list.clear();
  for (auto &[key, item] : keyed) list.push_back(std::move(item));
}

enum class PathMatch { CaseFolded, Exact };

// Adds the applications of `more` whose path the list lacks (a nameless path
// never), and sorts the list again when any was added.
bool merge_new_apps(std::vector<AppItem> &list, std::vector<AppItem> more, PathMatch match) {
  auto key_of = [match](const std::string &path) { return match == PathMatch::Exact ? path : unicode::to_lower(path); };
  std::set<std::string> seen;
  for (const AppItem &item : list) seen.insert(key_of(item.exe_path));
  bool added = false;
  for (AppItem &item : more) {
    std::string key = key_of(item.exe_path);
    if (key.empty() || !seen.insert(key).second) continue;
    list.push_back(std::move(item));
    added = true;
  }
  if (added) sort_app_list(list);
  return added;
}

void on_running_apps(AppState &app, const nlohmann::json &result, const std::string &error) {
  if (!error.empty()) return;
  std::vector<AppItem> merged = app.scanned_apps;
  if (merge_new_apps(merged, parse_app_list(result), PathMatch::CaseFolded)) apply_app_list(app, std::move(merged));
}

QImage icon_image(const IconBitmap &bitmap) {
  QImage view(bitmap.pixels.data(), int(bitmap.width), int(bitmap.height), int(bitmap.width) * 4,
              QImage::Format_RGBA8888_Premultiplied);
  return view.copy();
}

QString first_letter_upper(const QString &name) {
  if (name.isEmpty()) return {};
  const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(length).toUpper();
}

AppChoiceRow choice_row(const AppState &app, const AppItem &item) {
  AppChoiceRow row;
  row.name = QString::fromStdString(item.name);
  row.letter = first_letter_upper(row.name);
  row.exe_path = QString::fromStdString(item.exe_path);
  if (auto it = app.app_icon_cache.find(item.exe_path); it != app.app_icon_cache.end()) {
    row.icon = icon_image(it->second);
    row.has_icon = true;
  }
  row.chosen = app.chosen_app_paths.count(item.exe_path) > 0;
  return row;
}

}  // namespace

void open_routing_page(AppState &app) {
  navigate_page(app, QStringLiteral("routing"));
  routing_mode_ui(app);
  routing_texts_ui(app);
  app.core->send_request("prewarm_apps", nullptr, [](const nlohmann::json &, const std::string &) {});
}

void start_app_scan(AppState &app, bool open) {
  auto ui = app.ui_window();
  if (!ui) return;
  UiState &state = ui->state();
  state.write_add_panel_open(open);
  if (open) {
    if (state.routing_tab() == QLatin1String("apps")) {
      if (app.apps_scanned) {
        routing_lists_ui(app);
      } else if (!state.apps_scanning()) {  // one scan at a time
        state.write_apps_scanning(true);
        send_app_scan(app);
      }
    }
  } else {
    state.write_routing_search(QString());
    app.chosen_app_paths.clear();
    routing_lists_ui(app);
  }
  update_add_rule_enabled(app);
}

void on_apps_scanned(AppState &app, const nlohmann::json &result, const std::string &error) {
  if (!error.empty()) {
    // The list, the icons and the choices stay; the next opening asks again.
    log_ravu("не удалось получить список приложений: " + error);
    if (auto ui = app.ui_window()) ui->state().write_apps_scanning(false);
    show_toast(app, translate_text(app.language, QStringLiteral("err_apps_scan_failed")), false);
    return;
  }
  app.apps_scanned = true;
  std::vector<AppItem> list = parse_app_list(result);
  // Applications ticked before the background trim stay in the list even
  // when this scan no longer finds them: a choice is never dropped unseen.
  // The ticks and "Add" know a choice by its exact path, so only that path
  // found again stands for it.
  std::vector<AppItem> chosen;
  for (AppItem &item : app.scanned_apps)
    if (app.chosen_app_paths.count(item.exe_path)) chosen.push_back(std::move(item));
  merge_new_apps(list, std::move(chosen), PathMatch::Exact);
  apply_app_list(app, std::move(list));
  send_scan(app, "scan_running", on_running_apps);
}

void routing_lists_ui(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  const QString filter = ui->state().routing_search().toLower();
  QList<AppChoiceRow> rows;
  std::vector<std::string> keys;
  for (const AppItem &item : app.scanned_apps) {
    const auto &rules = app.routing.apps;
    if (std::any_of(rules.begin(), rules.end(),
                    [&](const RoutingApp &r) { return unicode::ascii_iequals(r.exe_path, item.exe_path); }))
      continue;
    if (!filter.isEmpty() && !QString::fromStdString(item.name).toLower().contains(filter)) continue;
    rows.push_back(choice_row(app, item));
    keys.push_back(item.exe_path);
  }
  app.app_row_keys = std::move(keys);
  ui->state().write_app_choices(std::move(rows));
}

void toggle_app_choice(AppState &app, int row) {
  if (row < 0 || size_t(row) >= app.app_row_keys.size()) return;
  const std::string &key = app.app_row_keys[size_t(row)];
  const bool chosen = app.chosen_app_paths.insert(key).second;
  if (!chosen) app.chosen_app_paths.erase(key);
  if (auto ui = app.ui_window()) {
    auto &model = ui->state().app_choices();
    if (row < model.rows().size()) {
      AppChoiceRow updated = model.rows().at(row);
      updated.chosen = chosen;
      model.update_row(row, std::move(updated));
    }
  }
  update_add_rule_enabled(app);
}

}  // namespace ravu::desktop
