// The region list and its cache file, the choice of region, the rows, the
// row click, links and the add-rule switch, on the real globals with a
// scripted backend.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/flows.h"
#include "app/navigation.h"
#include "app/region_flows.h"
#include "app_harness.h"
#include "event_pump.h"
#include "region_test_support.h"
#include "store/account.h"
#include "store/paths.h"
#include "text/translate.h"

namespace ravu::desktop {
namespace {

using test::AppHarness;
using test::region;

// The path of the region list's cache file in the state directory.
std::string countries_file() { return state_file_path("countries.json"); }

// Returns nullopt when the file is missing, so a test can tell a file never written from one
// written empty.
std::optional<std::string> file_bytes(const std::string &path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return ravu::test::read_file(path);
}

// Nanosecond modification time, so a rewrite within the same second still shows; a failed stat
// leaves zeros.
timespec mtime_of(const std::string &path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

QString tr(int language, const char *key) { return translate_text(language, QString::fromLatin1(key)); }

// Three regions in sort order 1 to 3: the first has English names and an emoji icon, the second is
// premium and ad-free with an empty icon URL, and the third is plain.
std::vector<CountryDto> three_regions() {
  CountryDto de = region(11, "Германия", "Берлин");
  de.name_en = "Germany";
  de.city_en = "Berlin";
  de.icon = "🇩🇪";
  de.sort_order = 1;
  CountryDto nl = region(12, "Нидерланды", "Амстердам", true);
  nl.icon_url = "";
  nl.youtube_ad_free = true;
  nl.sort_order = 2;
  CountryDto fi = region(13, "Финляндия", "Хельсинки");
  fi.sort_order = 3;
  return {de, nl, fi};
}

class RegionList : public ::testing::Test {
 protected:
  void SetUp() override {
    h.app->account.code = "1111222233334444";
    h.app->account.device_id = "device-1";
  }
  AppHarness h;
};

TEST_F(RegionList, ListThatDiffersOnlyInSortOrderWritesNothingAndResetsNoModel) {
  apply_country_list(*h.app, three_regions());
  const auto before = file_bytes(countries_file());
  ASSERT_TRUE(before);
  const timespec written = mtime_of(countries_file());
  // Counts model resets of the rows from this point on.
  QSignalSpy resets(&h.state.region_rows(), &QAbstractItemModel::modelReset);

  std::vector<CountryDto> again = three_regions();
  // Multiplying by ten keeps the relative order, so the lists differ only in their sort_order
  // values.
  for (CountryDto &c : again) c.sort_order = *c.sort_order * 10;
  apply_country_list(*h.app, again);

  // Same bytes and same mtime show the file was not rewritten.
  EXPECT_EQ(file_bytes(countries_file()), before);
  const timespec now = mtime_of(countries_file());
  EXPECT_EQ(now.tv_sec, written.tv_sec);
  EXPECT_EQ(now.tv_nsec, written.tv_nsec);
  EXPECT_EQ(resets.count(), 0);
  // The in-memory list still takes the new values: 3 * 10 = 30.
  EXPECT_EQ(h.app->countries[2].sort_order, 30);
  // With nothing chosen before, the first regular region, 11, was selected.
  EXPECT_EQ(h.state.selected_region_id(), 11);

  // Any other field counts: the ad-free mark is compared too.
  again[0].youtube_ad_free = true;
  // Changing one ad-free mark gives exactly one reset.
  apply_country_list(*h.app, again);
  EXPECT_EQ(resets.count(), 1);
}

TEST_F(RegionList, ChangedListIsWrittenCompactWithTheEightKeysInOrder) {
  std::vector<CountryDto> list = three_regions();
  // The quotes in this URL test escaping in the written JSON.
  list[2].icon_url = "https://cdn.test/fi.png?v=\"2\"";
  list[2].city_en = "Helsinki";
  // A 64-bit id and a premium region with no city join the list.
  list.push_back(region(4294967301, "Ещё", "", true));
  // Loaded already: no download is started.
  h.app->flag_icons[list[2].icon_url] = QImage(2, 2, QImage::Format_RGBA8888_Premultiplied);
  apply_country_list(*h.app, list);
  // Compared byte for byte with the golden file.
  EXPECT_EQ(file_bytes(countries_file()), ravu::test::read_file(std::string(RAVU_TEST_DATA_DIR) + "/golden/countries.json"));
}

struct Choice {
  const char *name;
  std::optional<Country> chosen;
  std::vector<CountryDto> list;
  std::optional<std::int64_t> expected;
};

// Lets gtest print the case name in messages instead of raw bytes.
void PrintTo(const Choice &c, std::ostream *out) { *out << c.name; }

class RegionChoice : public ::testing::TestWithParam<Choice> {};

// A saved region with only its id, name and city set.
Country stored(std::int64_t id, std::string name, std::string city) {
  Country c;
  c.id = id;
  c.name = std::move(name);
  c.city = std::move(city);
  return c;
}

TEST_P(RegionChoice, PicksTheRegionToSelect) {
  const Choice &c = GetParam();
  AppHarness h;
  h.app->account.code = "1";
  // Seeds the earlier choice both in the app and in the account.
  h.app->selected_country = c.chosen;
  h.app->account.selected_country = c.chosen;
  apply_country_list(*h.app, c.list);
  // An empty expectation means nothing is selected at all.
  ASSERT_EQ(h.app->selected_country.has_value(), c.expected.has_value());
  if (!c.expected) {
    EXPECT_EQ(h.state.selected_region_id(), -1);
    EXPECT_FALSE(h.state.region_selected());
    return;
  }
  EXPECT_EQ(h.app->selected_country->id, *c.expected);
  EXPECT_EQ(h.state.selected_region_id(), *c.expected);
  EXPECT_TRUE(h.state.region_selected());
  EXPECT_EQ(h.state.selected_region().id, *c.expected);
  // The selected region is shown without a heading.
  EXPECT_EQ(h.state.selected_region().header, "");
  // The choice is saved with the account.
  EXPECT_EQ(load_account().selected_country, h.app->selected_country);
}

// Traced rules: with nothing chosen, the first regular region (2, skipping premium 1), or the
// first premium one when all are premium; a chosen id still listed is kept, even under a new name;
// a missing id is matched by Russian name and city (9, not 1, whose city differs); failing all of
// these, the first regular region.
INSTANTIATE_TEST_SUITE_P(
    Table, RegionChoice,
    ::testing::Values(
        Choice{"nothing_chosen_first_regular",
               std::nullopt,
               {region(1, "A", "", true), region(2, "B"), region(3, "C")},
               2},
        Choice{"nothing_chosen_premium_only", std::nullopt, {region(1, "A", "", true), region(2, "B", "", true)}, 1},
        Choice{"nothing_chosen_empty_list", std::nullopt, {}, std::nullopt},
        Choice{"same_id_kept", stored(5, "Old", "X"), {region(1, "A"), region(5, "Новое", "Y")}, 5},
        Choice{"same_russian_name_and_city",
               stored(5, "Германия", "Берлин"),
               {region(1, "Германия", "Мюнхен"), region(9, "Германия", "Берлин")},
               9},
        Choice{"gone_falls_back_to_first_regular",
               stored(5, "Германия", "Берлин"),
               {region(1, "A", "", true), region(2, "B")},
               2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RegionList, EmptyListKeepsTheChoiceAndWritesAnEmptyArray) {
  apply_country_list(*h.app, three_regions());
  select_region_by_id(*h.app, 13);
  // An empty list still writes an empty array and clears the rows, but the chosen region 13 stays.
  apply_country_list(*h.app, {});
  EXPECT_EQ(file_bytes(countries_file()), "[]");
  EXPECT_EQ(h.state.region_rows().count(), 0);
  ASSERT_TRUE(h.app->selected_country);
  EXPECT_EQ(h.app->selected_country->id, 13);
  EXPECT_EQ(h.state.selected_region_id(), 13);
}

TEST_F(RegionList, LoadShowsLoadingUntilAListArrivesAndAnEmptyOneChangesNothing) {
  // Holding the call lets the loading text be checked before any answer arrives.
  h.api->hold("load_countries");
  h.api->answer("load_countries", ApiResult<std::vector<CountryDto>>(std::vector<CountryDto>{}));
  load_countries(*h.app);
  EXPECT_EQ(h.state.servers_status_text(), "Загрузка серверов...");
  ASSERT_TRUE(h.api->wait_for_calls("load_countries", 1));
  // The account code goes along as the request's code argument.
  EXPECT_EQ(h.api->calls("load_countries")[0].args["code"], "1111222233334444");
  h.api->release("load_countries");
  // An empty answer keeps the loading text and writes no cache file.
  ASSERT_TRUE(test::pump_until([&] { return h.app->pending_completions.empty(); }));
  EXPECT_EQ(h.state.servers_status_text(), "Загрузка серверов...");
  EXPECT_FALSE(file_bytes(countries_file()));

  // Drops the queued empty answer, so the next call gets the three regions.
  h.api->clear_answers("load_countries");
  h.api->answer("load_countries", ApiResult<std::vector<CountryDto>>(three_regions()));
  load_countries(*h.app);
  ASSERT_TRUE(test::pump_until([&] { return h.state.region_rows().count() == 3; }));
  // A non-empty list clears the status line.
  EXPECT_EQ(h.state.servers_status_text(), "");
}

TEST_F(RegionList, NoAccountNoRequest) {
  // With no account code, neither the regions nor the subscription is requested.
  h.app->account.code.clear();
  load_countries(*h.app);
  load_subscription(*h.app);
  // 50 ms gives any posted call time to show up.
  test::pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(h.api->calls().empty());
  EXPECT_EQ(h.state.servers_status_text(), "");
}

struct LoadFailure {
  const char *name;
  bool rows_shown;
  ApiError error;
  const char *message;  // nullptr: unchanged
};

void PrintTo(const LoadFailure &c, std::ostream *out) { *out << c.name; }

class RegionLoadFailure : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(RegionLoadFailure, IsIgnoredWithRowsShownElseTakesTheirPlace) {
  const LoadFailure &c = GetParam();
  AppHarness h;
  h.app->account.code = "1";
  if (c.rows_shown) apply_country_list(*h.app, three_regions());
  // With rows on screen, the failure is ignored and the status stays empty.
  h.api->answer("load_countries", ApiResult<std::vector<CountryDto>>(c.error));
  load_countries(*h.app);
  ASSERT_TRUE(test::pump_until([&] { return h.app->pending_completions.empty(); }));
  EXPECT_EQ(h.state.servers_status_text(), QString::fromUtf8(c.message));
  EXPECT_EQ(h.state.region_rows().count(), c.rows_shown ? 3 : 0);
}

// Without rows, the error's own message is shown whatever its kind, and an empty message becomes
// the no-connection text.
INSTANTIATE_TEST_SUITE_P(
    Table, RegionLoadFailure,
    ::testing::Values(LoadFailure{"rows_shown", true, {ApiErrorKind::Network, "timeout"}, ""},
                      LoadFailure{"message", false, {ApiErrorKind::Http, "Сервис недоступен"}, "Сервис недоступен"},
                      LoadFailure{"any_kind_message", false, {ApiErrorKind::NoNetwork, "нет сети"}, "нет сети"},
                      LoadFailure{"empty_message", false, {ApiErrorKind::Http, ""},
                                  "Нет соединения с сервером. Проверьте интернет"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RegionList, ReplyForAnAccountThatLoggedOutIsDropped) {
  // Both calls are held until the account has changed.
  h.api->hold("load_countries");
  h.api->hold("load_subscription");
  h.api->answer("load_countries", ApiResult<std::vector<CountryDto>>(three_regions()));
  SubscriptionDto none;
  h.api->answer("load_subscription", ApiResult<SubscriptionDto>(none));
  load_countries(*h.app);
  load_subscription(*h.app);
  ASSERT_TRUE(h.api->wait_for_calls("load_countries", 1));
  ASSERT_TRUE(h.api->wait_for_calls("load_subscription", 1));
  // Logged out, and another account logged in before the replies came.
  h.app->account.code = "9999888877776666";
  h.api->release("load_countries");
  h.api->release("load_subscription");
  ASSERT_TRUE(test::pump_until([&] { return h.app->pending_completions.empty(); }));
  // Nothing from the dropped replies is kept: no list, no choice, no file, no saved region, and
  // the subscription stays -1.
  EXPECT_TRUE(h.app->countries.empty());
  EXPECT_FALSE(h.app->selected_country);
  EXPECT_FALSE(file_bytes(countries_file()));
  EXPECT_FALSE(load_account().selected_country);
  EXPECT_EQ(h.app->subscription_state, -1);
  EXPECT_EQ(h.state.subscription_state(), -1);
}

struct FlagCase {
  const char *name;
  std::string icon;
  std::string region_name;
  QString flag_text;
  bool globe;
};

void PrintTo(const FlagCase &c, std::ostream *out) { *out << c.name; }

class FlagText : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagText, FromTheIconElseTheNameElseAQuestionMark) {
  const FlagCase &c = GetParam();
  AppHarness h;
  Country r;
  r.id = 1;
  r.icon = c.icon;
  r.name = c.region_name;
  // Only the icon and the name are set, so they alone decide the flag text.
  const RegionRow row = flag_for_region(*h.app, r, "", false);
  EXPECT_EQ(row.flag_text, c.flag_text);
  EXPECT_EQ(row.globe, c.globe);
  EXPECT_FALSE(row.has_flag);
}

// The icon wins once trimmed of Unicode spaces such as the ideographic space and the tab;
// otherwise the name's first letter is trimmed and upper-cased with full mappings, so ß gives SS;
// otherwise "?"; globe is set only when the icon is a globe sign alone, optionally followed by a
// variation selector.
INSTANTIATE_TEST_SUITE_P(
    Table, FlagText,
    ::testing::Values(FlagCase{"icon_trimmed", "\u3000 🇩🇪\t", "x", "🇩🇪", false},
                      FlagCase{"accented_name", "", "  éclair", "É", false},
                      FlagCase{"sharp_s_maps_to_two", " ", "ßtadt", "SS", false},
                      FlagCase{"blank_name", "", " \u00a0 ", "?", false},
                      FlagCase{"empty_name", "", "", "?", false},
                      FlagCase{"globe_alone", "🌍", "x", "🌍", true},
                      FlagCase{"globe_variation_selector", "🌐\uFE0F", "x", "🌐\uFE0F", true},
                      FlagCase{"globe_then_letter", "🌍a", "x", "🌍a", false},
                      FlagCase{"last_globe_sign", "🌐", "x", "🌐", true},
                      FlagCase{"next_code_point_is_not_a_globe", "🌑", "x", "🌑", false},
                      // An astral letter upper-cased as one code point, not two halves.
                      FlagCase{"astral_first_letter", "", "𐐨x", "𐐀", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RegionRows, NameAndCityFollowTheLanguageWithRussianAsFallback) {
  AppHarness h;
  Country r = region(1, "Германия", "Берлин");
  r.name_en = "Germany";
  RegionRow row = flag_for_region(*h.app, r, "", false);
  EXPECT_EQ(row.name, "Германия");
  EXPECT_EQ(row.flag_text, "Г");
  // Language 1 shows name_en; city_en is unset, so the Russian city stays, and the flag letter
  // follows the name shown.
  h.app->language = 1;
  row = flag_for_region(*h.app, r, "", true);
  EXPECT_EQ(row.name, "Germany");
  EXPECT_EQ(row.city, "Берлин");
  EXPECT_EQ(row.flag_text, "G");
  // The fourth argument, true here, comes back as youtube_ad_free.
  EXPECT_TRUE(row.youtube_ad_free);
}

struct HeadingCase {
  const char *name;
  std::vector<CountryDto> list;
  std::vector<std::int64_t> order;
  std::vector<const char *> headers;  // of each row, in order
};

void PrintTo(const HeadingCase &c, std::ostream *out) { *out << c.name; }

class Headings : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(Headings, OneHeadingOnTheFirstRowWhenTheTwoTitlesAgree) {
  const HeadingCase &c = GetParam();
  AppHarness h;
  h.app->account.code = "1";
  apply_country_list(*h.app, c.list);
  const auto &rows = h.state.region_rows().rows();
  // The row count equals the list's, so headings are carried on rows, not inserted as rows.
  ASSERT_EQ(rows.size(), qsizetype(c.order.size()));
  for (qsizetype i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, c.order[i]) << i;
    EXPECT_EQ(rows[i].header, QString::fromUtf8(c.headers[i])) << i;
  }
}

// Regular rows come first and premium rows after, each group in list order, so the mixed list
// gives 2, 4, 1, 3; only the first row carries the heading, with the same text in all three cases.
INSTANTIATE_TEST_SUITE_P(
    Table, Headings,
    ::testing::Values(
        HeadingCase{"mixed",
                    {region(1, "A", "", true), region(2, "B"), region(3, "C", "", true), region(4, "D")},
                    {2, 4, 1, 3},
                    {"Премиум серверы", "", "", ""}},
        HeadingCase{"premium_only", {region(1, "A", "", true), region(2, "B", "", true)}, {1, 2},
                    {"Премиум серверы", ""}},
        HeadingCase{"regular_only", {region(1, "A"), region(2, "B")}, {1, 2}, {"Премиум серверы", ""}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RegionRows, NeitherRowsNorStatusAreWrittenWithoutTheWindow) {
  AppHarness h;
  h.app->account.code = "1";
  // With the window closed, the list is stored but no row is written.
  h.close_window();
  apply_country_list(*h.app, three_regions());
  EXPECT_EQ(h.state.region_rows().count(), 0);
  EXPECT_EQ(h.app->countries.size(), 3u);
}

class RegionClick : public RegionList {
 protected:
  void SetUp() override {
    RegionList::SetUp();
    // Ids beyond 32 bits, a negative id, and 4294967296 + 2147483648, which shares its low 32 bits
    // with 2147483648.
    apply_country_list(*h.app, {region(2147483648, "Big"), region(4294967301, "Bigger"), region(-7, "Negative"),
                                region(5, "Five"), region(4294967296 + 2147483648LL, "Alias")});
    h.state.write_page("regions");
  }
  test::XdgOpenStub xdg_open;
};

TEST_F(RegionClick, IdsAboveThirtyTwoBitsSelectExactlyTheirRegion) {
  for (std::int64_t id : {std::int64_t(2147483648), std::int64_t(4294967301), std::int64_t(-7),
                          std::int64_t(4294967296 + 2147483648LL)}) {
    SCOPED_TRACE(id);
    // Each pass starts back on the regions page, because a selection moves to the dashboard.
    h.state.write_page("regions");
    select_region_by_id(*h.app, id);
    ASSERT_TRUE(h.app->selected_country);
    EXPECT_EQ(h.app->selected_country->id, id);
    EXPECT_EQ(h.state.selected_region_id(), id);
    EXPECT_EQ(load_account().selected_country->id, id);
    EXPECT_EQ(h.state.page(), "dashboard");
  }
}

TEST_F(RegionClick, UnknownIdDoesNothing) {
  const auto before = h.app->selected_country;
  select_region_by_id(*h.app, 6);
  // 5 + 2^33 shares its low 32 bits with region 5, yet it matches nothing.
  select_region_by_id(*h.app, std::int64_t(5) + (std::int64_t(1) << 33));
  EXPECT_EQ(h.app->selected_country, before);
  EXPECT_EQ(h.state.page(), "regions");
}

TEST_F(RegionClick, NotLoadedYetCountsAsSubscribed) {
  // -1 is the not-yet-loaded subscription state; the click selects the region and opens no page.
  ASSERT_EQ(h.app->subscription_state, -1);
  select_region_by_id(*h.app, 5);
  EXPECT_EQ(h.app->selected_country->id, 5);
  EXPECT_EQ(load_account().selected_country->id, 5);
  EXPECT_TRUE(xdg_open.opened_nothing());
}

TEST_F(RegionClick, WithoutSubscriptionOpensTheAccountPageAndSelectsNothing) {
  // State 0 means no subscription.
  h.app->subscription_state = 0;
  h.app->account.code = "1111 2222&x";
  h.app->account.device_id = "dev/1";
  const auto before = h.app->selected_country;
  select_region_by_id(*h.app, 5);
  // The code and the device id are percent-encoded (space to %20, & to %26, / to %2F); the stub
  // records one line per opened link.
  EXPECT_EQ(xdg_open.wait_opened(),
            "https://backend.test/app.html?code=1111%202222%26x&device_id=dev%2F1&source=windows&open=subscription\n");
  EXPECT_EQ(h.app->selected_country, before);
  EXPECT_EQ(h.state.page(), "regions");
}

TEST_F(RegionClick, TheChosenRegionAgainOnlyGoesToTheDashboard) {
  select_region_by_id(*h.app, 5);
  // The account file's mtime after the first selection.
  const timespec saved = mtime_of(state_file_path("account.json"));
  h.state.write_page("regions");
  h.app->tunnel_wanted = true;
  // Selecting the same region again only changes the page; the unchanged mtime shows the account
  // is not saved again.
  select_region_by_id(*h.app, 5);
  EXPECT_EQ(h.state.page(), "dashboard");
  const timespec after = mtime_of(state_file_path("account.json"));
  EXPECT_EQ(after.tv_nsec, saved.tv_nsec);
  EXPECT_EQ(after.tv_sec, saved.tv_sec);
}

TEST_F(RegionClick, IdsAlikeInTheirLowBitsStayApart) {
  // The rows compare with the 64-bit id exactly, so ids that agree in their
  // low 32 bits stay apart.
  select_region_by_id(*h.app, 2147483648);
  EXPECT_EQ(h.state.selected_region_id(), 2147483648);
  EXPECT_NE(h.state.selected_region_id(), 4294967296 + 2147483648LL);
}

struct LinkCase {
  const char *name;
  QString link;
  const char *opened;  // nullptr: nothing opened
  const char *log;     // expected log text (substring), or nullptr
};

void PrintTo(const LinkCase &c, std::ostream *out) { *out << c.name; }

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, OnlyWebAndMailLinksReachTheBrowser) {
  const LinkCase &c = GetParam();
  AppHarness h;
  h.app->account.code = "42";
  h.app->account.device_id = "d";
  test::XdgOpenStub xdg_open;
  test::LogCapture log;
  open_link(*h.app, c.link);
  // The stub ends each opened link with a newline.
  if (c.opened)
    EXPECT_EQ(xdg_open.wait_opened(), std::string(c.opened) + "\n");
  else
    EXPECT_TRUE(xdg_open.opened_nothing());
  const std::string logged = log.text();
  if (c.log) EXPECT_NE(logged.find(c.log), std::string::npos) << logged;
  // Neither the link nor the account number reaches the log.
  EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("code=42"), std::string::npos) << logged;
}

// Only the exact lowercase "subscription" becomes the account page; http and https, with the
// scheme in any case, and mailto are opened; any other scheme, or none, is refused with a log line
// naming the scheme.
INSTANTIATE_TEST_SUITE_P(
    Table, Links,
    ::testing::Values(
        LinkCase{"account_page", "subscription",
                 "https://backend.test/app.html?code=42&device_id=d&source=windows&open=subscription", nullptr},
        LinkCase{"capital_s_is_no_account_page", "Subscription", nullptr, "ссылка без схемы не открыта"},
        LinkCase{"https", "https://example.org/a?b=c", "https://example.org/a?b=c", nullptr},
        LinkCase{"scheme_case_ignored", "HTTP://example.org", "HTTP://example.org", nullptr},
        LinkCase{"mailto", "mailto:help@example.org", "mailto:help@example.org", nullptr},
        LinkCase{"file", "file:///etc/secret", nullptr, "[ravu] ссылка со схемой «file» не открыта\n"},
        LinkCase{"javascript", "javascript:secret()", nullptr, "«javascript»"},
        LinkCase{"option_like", "--secret=1", nullptr, "ссылка без схемы не открыта"}),
    [](const auto &info) { return std::string(info.param.name); });

struct AddRuleCase {
  const char *name;
  QString tab;
  QString search;
  bool ticked;
  bool enabled;
};

void PrintTo(const AddRuleCase &c, std::ostream *out) { *out << c.name; }

class AddRuleEnabled : public ::testing::TestWithParam<AddRuleCase> {};

TEST_P(AddRuleEnabled, FollowsTheTickedAppsOrTheTypedSite) {
  const AddRuleCase &c = GetParam();
  AppHarness h;
  h.state.write_routing_tab(c.tab);
  h.state.write_routing_search(c.search);
  if (c.ticked) h.app->chosen_app_paths.insert("/usr/bin/app");
  // Starting from the opposite value proves update_add_rule_enabled wrote the result.
  h.state.write_can_add_rule(!c.enabled);
  update_add_rule_enabled(*h.app);
  EXPECT_EQ(h.state.can_add_rule(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(Table, AddRuleEnabled,
                         ::testing::Values(AddRuleCase{"apps_ticked", "apps", "", true, true},
                                           AddRuleCase{"apps_none_ticked", "apps", "firefox", false, false},
                                           AddRuleCase{"sites_empty", "sites", "", true, false},
                                           AddRuleCase{"sites_blank", "sites", "  ", false, false},
                                           AddRuleCase{"sites_padded", "sites", " a ", false, true},
                                           AddRuleCase{"sites_www", "sites", "www.", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Language, SwitchRebuildsRowsTheChosenRegionAndTheSubscriptionLine) {
  AppHarness h;
  h.app->account.code = "1";
  std::vector<CountryDto> list = three_regions();
  apply_country_list(*h.app, list);
  h.app->subscription_state = 1;
  h.app->subscription_renewal_at = "2025-03-05T10:00:00Z";
  // The subscription line is in Russian before the switch.
  update_subscription_texts(*h.app);
  EXPECT_EQ(h.state.subscription_text(), "Истекает ");
  EXPECT_EQ(h.state.region_rows().rows()[0].name, "Германия");

  // Switching to language 1 rebuilds the rows, their heading, the selected region and the
  // subscription lines in English at once.
  set_language(*h.app, 1);
  EXPECT_EQ(h.state.region_rows().rows()[0].name, "Germany");
  EXPECT_EQ(h.state.region_rows().rows()[0].header, "Premium servers");
  EXPECT_EQ(h.state.selected_region().name, "Germany");
  EXPECT_EQ(h.state.selected_region().city, "Berlin");
  EXPECT_EQ(h.state.subscription_text(), "Expires ");
  EXPECT_EQ(h.state.subscription_date_text(), "March 5");
}

}  // namespace
}  // namespace ravu::desktop
