// The 20 s refresh with an unchanged 1,000-region list, beside the floor of
// comparing two such lists once; and the rebuild of the rows for that list.
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../median_time.h"
#include "app/flows.h"
#include "app_harness.h"

using namespace std::chrono;
using ravu::bench::median_us;
using namespace ravu::desktop;

namespace {

constexpr int kRounds = 300;

// Builds n regions with ids counting from 1000 and their own names, cities and icon URLs, all with
// the same flag text. Every tenth is premium and every seventh ad-free, so 1000 regions give 100
// premium and 143 ad-free.
std::vector<CountryDto> regions(int n) {
  std::vector<CountryDto> list;
  for (int i = 0; i < n; ++i) {
    CountryDto c;
    c.id = 1000 + i;
    c.name = "Регион номер " + std::to_string(i);
    c.city = "Город номер " + std::to_string(i);
    c.name_en = "Region number " + std::to_string(i);
    c.city_en = "City number " + std::to_string(i);
    c.icon = "🇩🇪";
    c.icon_url = "https://cdn.example.invalid/flags/" + std::to_string(i) + ".png";
    c.is_premium = i % 10 == 0;
    c.youtube_ad_free = i % 7 == 0;
    c.sort_order = i;
    list.push_back(c);
  }
  return list;
}

// Returns false at once on a size mismatch, otherwise at the first entry that differs. Every field
// is compared except sort_order.
bool same_fields(const std::vector<CountryDto> &a, const std::vector<CountryDto> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const CountryDto &x = a[i], &y = b[i];
    if (!(x.id == y.id && x.name == y.name && x.city == y.city && x.icon == y.icon && x.icon_url == y.icon_url &&
          x.is_premium == y.is_premium && x.name_en == y.name_en && x.city_en == y.city_en &&
          x.youtube_ad_free == y.youtube_ad_free))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication qt(argc, argv);
  test::AppHarness h;
  h.app->account.code = "1";
  const std::vector<CountryDto> list = regions(1000);
  // Every flag counts as loaded, so no download starts.
  for (const CountryDto &c : list) h.app->flag_icons[c.icon_url] = QImage(4, 4, QImage::Format_RGBA8888_Premultiplied);
  // This first apply fills h.app->countries, which the floor then compares with again.
  apply_country_list(*h.app, list);
  std::vector<CountryDto> again = list;
  // Only sort_order moves, and same_fields ignores it, so the floor walks all 1000 entries to the
  // end instead of returning early.
  for (CountryDto &c : again) c.sort_order = *c.sort_order + 1;

  // Being volatile, each comparison's result is stored, so the timed comparison is not dropped as
  // unused.
  volatile bool sink = false;
  const double floor = median_us(kRounds, [&] { sink = same_fields(h.app->countries, again); });
  const double unchanged = median_us(kRounds, [&] { apply_country_list(*h.app, again); });
  const double rebuild = median_us(kRounds, [&] { build_region_lists(*h.app); });
  std::printf("unchanged 1000-region list: %.1f us (floor, one comparison: %.1f us; %.2fx)\n", unchanged, floor,
              unchanged / floor);
  std::printf("build_region_lists, 1000 rows: %.1f us\n", rebuild);
  // Returns 0 either way; reading sink here only keeps it in use.
  return sink ? 0 : 0;
}
