#include "app/region_flows.h"

#include <QStringView>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "api/requests.h"
#include "app/app_state.h"
#include "app/flows.h"
#include "app/navigation.h"
#include "app/requests.h"
#include "linux/log.h"
#include "linux/process.h"
#include "ravu/unicode.h"
#include "store/account.h"
#include "store/countries.h"
#include "text/translate.h"

namespace ravu::desktop {

namespace {

QString from_utf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

const std::string &by_language(int language, const std::string &russian, const std::string &english) {
  return language == kLanguageEnglish && !english.empty() ? english : russian;
}

// Length in UTF-16 units of the code point that starts `text`.
qsizetype first_code_point_length(QStringView text) {
  return text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate() ? 2 : 1;
}

char32_t code_point_at(QStringView text, qsizetype at) {
  if (at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate())
    return QChar::surrogateToUcs4(text[at], text[at + 1]);
  return text[at].unicode();
}

QString flag_text_of(const Country &region, const std::string &display_name) {
  std::string_view icon = unicode::trim(region.icon);
  if (!icon.empty()) return from_utf8(icon);
  std::string_view name = unicode::trim(display_name);
  if (name.empty()) return QStringLiteral("?");
  const QString text = from_utf8(name);
  // The full upper-case mapping: "ß" becomes "SS".
  return text.left(first_code_point_length(text)).toUpper();
}

bool is_globe(QStringView text) {
  if (text.isEmpty()) return false;
  const char32_t first = code_point_at(text, 0);
  if (first < 0x1F30D || first > 0x1F310) return false;
  const qsizetype next = first_code_point_length(text);
  return next == text.size() || code_point_at(text, next) == 0xFE0F;
}

bool same_region_entry(const CountryDto &a, const CountryDto &b) {
  return a.id == b.id && a.name == b.name && a.city == b.city && a.icon == b.icon && a.icon_url == b.icon_url &&
         a.is_premium == b.is_premium && a.name_en == b.name_en && a.city_en == b.city_en &&
         a.youtube_ad_free == b.youtube_ad_free;
}

// `sort_order` is not compared: the order of the entries already carries it.
bool same_region_list(const std::vector<CountryDto> &a, const std::vector<CountryDto> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_region_entry(a[i], b[i])) return false;
  return true;
}

std::optional<std::size_t> first_regular_or_first(const std::vector<CountryDto> &list) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!list[i].is_premium) return i;
  if (!list.empty()) return 0;
  return std::nullopt;
}

std::optional<std::size_t> region_to_choose(const std::optional<Country> &chosen, const std::vector<CountryDto> &list) {
  if (chosen) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].id == chosen->id) return i;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].name == chosen->name && list[i].city == chosen->city) return i;
  }
  return first_regular_or_first(list);
}

// A failed flag whose back-off has run out: only then is an unchanged list
// worth walking for flag requests.
bool flag_retry_due(const AppState &app) {
  if (app.flag_retries.empty()) return false;
  const auto now = app.clock->now();
  for (const auto &[url, retry] : app.flag_retries)
    if (retry.due <= now) return true;
  return false;
}

// Unsigned decimal with at most one leading "+"; nothing for anything else.
template <class Int>
std::optional<Int> read_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  Int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

constexpr std::array<const char *, 12> kMonthsEnglish = {"January", "February", "March",     "April",
                                                         "May",     "June",     "July",      "August",
                                                         "September", "October", "November", "December"};
constexpr std::array<const char *, 12> kMonthsRussian = {"января", "февраля", "марта",    "апреля",
                                                         "мая",    "июня",    "июля",     "августа",
                                                         "сентября", "октября", "ноября", "декабря"};

constexpr const char *kNoSubscriptionRussian = "Нет активной подписки";
constexpr const char *kNoSubscriptionEnglish = "No active subscription";

// Schemes a link from the screens may open in the browser or mail program.
bool openable_scheme(std::string_view scheme) {
  for (std::string_view allowed : {"http", "https", "mailto"})
    if (unicode::ascii_iequals(scheme, allowed)) return true;
  return false;
}

// The scheme of `link` when it has one in URL syntax, else empty.
std::string_view scheme_of(std::string_view link) {
  const std::size_t colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 32) return {};
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(link[0])) return {};
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = link[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return link.substr(0, colon);
}

}  // namespace

RegionRow flag_for_region(const AppState &app, const Country &region, const QString &header, bool youtube_ad_free) {
  RegionRow row;
  const std::string &name = by_language(app.language, region.name, region.name_en);
  row.name = from_utf8(name);
  row.city = from_utf8(by_language(app.language, region.city, region.city_en));
  if (auto icon = app.flag_icons.find(region.icon_url); icon != app.flag_icons.end()) {
    row.flag = icon->second;
    row.has_flag = true;
  }
  row.flag_text = flag_text_of(region, name);
  row.globe = is_globe(row.flag_text);
  row.id = region.id;
  row.is_premium = region.is_premium;
  row.youtube_ad_free = youtube_ad_free;
  row.header = header;
  return row;
}

void set_region_list_message(AppState &app, const QString &text) {
  if (auto ui = app.ui_window()) ui->state().write_servers_status_text(text);
}

void update_selected_region_id(AppState &app) {
  const std::int64_t id = app.selected_country ? app.selected_country->id : -1;
  if (auto ui = app.ui_window()) ui->state().write_selected_region_id(id);
}

void update_region_texts(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  if (!app.selected_country) {
    ui->state().write_region_selected(false);
    ui->state().write_selected_region(RegionRow{});
    return;
  }
  ui->state().write_region_selected(true);
  ui->state().write_selected_region(flag_for_region(app, *app.selected_country, QString(), false));
}

void build_region_lists(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  if (app.countries.empty()) {
    ui->state().write_region_rows({});
    return;
  }
  const QString regular_title = translate_text(app.language, QStringLiteral("regular_servers"));
  const QString premium_title = translate_text(app.language, QStringLiteral("premium_servers"));
  bool any_regular = false, any_premium = false;
  for (const CountryDto &c : app.countries) (c.is_premium ? any_premium : any_regular) = true;
  // Two groups under the same heading read as one: only the first row has it.
  const bool one_heading = any_regular && any_premium && regular_title == premium_title;

  QList<RegionRow> rows;
  rows.reserve(qsizetype(app.countries.size()));
  for (bool premium : {false, true}) {
    bool first = true;
    for (const CountryDto &c : app.countries) {
      if (c.is_premium != premium) continue;
      QString title;
      if (first) title = !premium ? regular_title : (one_heading ? QString() : premium_title);
      first = false;
      rows.push_back(flag_for_region(app, c, title, c.youtube_ad_free.value_or(false)));
    }
  }
  ui->state().write_region_rows(std::move(rows));
  update_selected_region_id(app);
  set_region_list_message(app, QString());
}

void select_region(AppState &app, const CountryDto &region, bool go_to_dashboard) {
  const Country &chosen = region;
  const bool changed = !app.selected_country || !(*app.selected_country == chosen);
  std::optional<Country> previous;
  if (changed) {
    previous = std::move(app.selected_country);
    app.selected_country = chosen;
    app.account.selected_country = chosen;
    save_account(app.account);  // a failure is logged there and otherwise ignored
  }
  update_selected_region_id(app);
  update_region_texts(app);
  if (go_to_dashboard) navigate_page(app, QStringLiteral("dashboard"));
  if (changed && (!previous || previous->id != chosen.id) && (app.tunnel_wanted || app.core->connected()))
    start_region_switch(app, chosen.id, previous);
}

void select_region_by_id(AppState &app, std::int64_t id) {
  // Not loaded yet (-1) counts as subscribed.
  if (app.subscription_state == 0) {
    open_account_page(app);
    return;
  }
  for (const CountryDto &c : app.countries) {
    if (c.id != id) continue;
    const CountryDto region = c;  // the list may be replaced while it is chosen
    select_region(app, region, true);
    return;
  }
}

void apply_country_list(AppState &app, const std::vector<CountryDto> &list) {
  const bool changed = !same_region_list(app.countries, list);
  if (changed) save_cached_countries(std::vector<Country>(list.begin(), list.end()));  // failure only logged
  // An unchanged list asked for all its flags already: each is loaded, under
  // way or waiting for its back-off.
  if (changed || flag_retry_due(app))
    for (const CountryDto &c : list)
      if (!c.icon_url.empty()) request_flag_icon(app, c.icon_url);
  const std::optional<std::size_t> pick = region_to_choose(app.selected_country, list);
  if (changed) {
    app.countries = list;
  } else {
    for (std::size_t i = 0; i < list.size(); ++i) app.countries[i].sort_order = list[i].sort_order;
  }
  if (pick) select_region(app, app.countries[*pick], false);
  if (changed)
    build_region_lists(app);
  else
    update_selected_region_id(app);
  update_region_texts(app);
}

void load_countries(AppState &app) {
  const std::string code = app.account.code;
  if (code.empty()) return;
  if (app.countries.empty()) set_region_list_message(app, translate_text(app.language, QStringLiteral("loading_servers")));
  start_request(
      app, [code](BackendPort &api) { return api.load_countries(code); },
      for_current_account(app, [](AppState &state, ApiResult<std::vector<CountryDto>> result) {
        on_countries_loaded(state, result);
      }));
}

void on_countries_loaded(AppState &app, const ApiResult<std::vector<CountryDto>> &result) {
  if (result.ok()) {
    apply_country_list(app, result.value());
    return;
  }
  if (!app.countries.empty()) return;
  const std::string &message = result.error().message;
  set_region_list_message(app, message.empty() ? translate_text(app.language, QStringLiteral("err_network"))
                                               : from_utf8(message));
}

void load_subscription(AppState &app) {
  const std::string code = app.account.code;
  if (code.empty()) return;
  start_request(
      app, [code](BackendPort &api) { return api.load_subscription(code); },
      for_current_account(app, [](AppState &state, ApiResult<SubscriptionDto> result) {
        on_subscription_loaded(state, result);
      }));
}

void on_subscription_loaded(AppState &app, const ApiResult<SubscriptionDto> &result) {
  const int previous = app.subscription_state;
  if (result.ok()) {
    const SubscriptionDto &s = result.value();
    const bool active = s.is_active || (s.days_left > 0 && s.plan_id && *s.plan_id != 0);
    app.subscription_state = active ? 1 : 0;
    app.subscription_renewal_at = s.renewal_at;
    app.subscription_renews = s.auto_renew && s.has_saved_payment_method;
  } else if (previous == -1) {
    // Never loaded: a failure must not lock the rows.
    app.subscription_state = 1;
    app.subscription_renewal_at.clear();
    app.subscription_renews = false;
  }
  update_subscription_texts(app);
  refresh_status_ui(app);
  update_region_texts(app);
  if (!app.countries.empty() && (previous == 0) != (app.subscription_state == 0)) build_region_lists(app);
}

QString renewal_date_text(int language, std::string_view renewal_at) {
  // The date part is the first 10 bytes, unless that cuts a character.
  if (renewal_at.size() < 10) return {};
  if (renewal_at.size() > 10 && (static_cast<unsigned char>(renewal_at[10]) & 0xC0) == 0x80) return {};
  std::string_view date = renewal_at.substr(0, 10);
  std::array<std::string_view, 3> pieces;
  std::size_t count = 0;
  while (count < pieces.size()) {
    const std::size_t dash = date.find('-');
    pieces[count++] = date.substr(0, dash);
    if (dash == std::string_view::npos) break;
    date.remove_prefix(dash + 1);
  }
  if (count < 3) return {};
  const auto month = read_unsigned<std::uint64_t>(pieces[1]);
  const auto day = read_unsigned<std::uint32_t>(pieces[2]);
  if (!month || *month < 1 || *month > 12 || !day) return {};
  const QString day_text = QString::number(*day);
  if (language == kLanguageEnglish) return QString::fromUtf8(kMonthsEnglish[*month - 1]) + u' ' + day_text;
  return day_text + u' ' + QString::fromUtf8(kMonthsRussian[*month - 1]);
}

void update_subscription_texts(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  UiState &state = ui->state();
  state.write_subscription_state(app.subscription_state);
  if (app.subscription_state == 1) {
    const QString date = renewal_date_text(app.language, app.subscription_renewal_at);
    if (!date.isEmpty()) {
      const char *prefix = app.subscription_renews ? "sub_renews_prefix" : "sub_expires_prefix";
      state.write_subscription_date_text(date);
      state.write_subscription_text(translate_text(app.language, QString::fromLatin1(prefix)) + u' ');
      return;
    }
    state.write_subscription_date_text(QString());
    state.write_subscription_text(translate_text(app.language, QStringLiteral("sub_active_generic")));
    return;
  }
  state.write_subscription_date_text(QString());
  state.write_subscription_text(
      QString::fromUtf8(app.language == kLanguageEnglish ? kNoSubscriptionEnglish : kNoSubscriptionRussian));
}

std::string account_page_url(AppState &app) {
  return app.api->preferred_backend_base() + "/app.html?code=" + url_encode(app.account.code) +
         "&device_id=" + url_encode(app.account.device_id) + "&source=windows&open=" + url_encode("subscription");
}

void open_account_page(AppState &app) {
  // The URL carries the account number: it is never logged.
  open_url(account_page_url(app));
}

void open_link(AppState &app, const QString &link) {
  if (link == QLatin1String("subscription")) {
    open_account_page(app);
    return;
  }
  const std::string text = link.toStdString();
  const std::string_view scheme = scheme_of(text);
  if (scheme.empty()) {
    log_ravu("ссылка без схемы не открыта");
    return;
  }
  if (!openable_scheme(scheme)) {
    log_ravu("ссылка со схемой «" + std::string(scheme) + "» не открыта");
    return;
  }
  open_url(text);
}

void update_add_rule_enabled(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  UiState &state = ui->state();
  const bool enabled = state.routing_tab() == QLatin1String("apps") ? !app.chosen_app_paths.empty()
                                                                     : !state.routing_search().trimmed().isEmpty();
  state.write_can_add_rule(enabled);
}

}  // namespace ravu::desktop
