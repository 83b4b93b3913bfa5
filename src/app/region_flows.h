// The region list, the chosen region and the subscription line: the parts
// of those flows that only this file's neighbours and tests reach.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "api/api_error.h"
#include "api/records.h"
#include "ui/ui_rows.h"

namespace ravu::desktop {

class AppState;

// One row as the language of the moment shows it.
RegionRow flag_for_region(const AppState &app, const Country &region, const QString &header, bool youtube_ad_free);
// Makes `region` the chosen one; a change while a tunnel is wanted or up
// switches the tunnel over to it.
void select_region(AppState &app, const CountryDto &region, bool go_to_dashboard);
void on_countries_loaded(AppState &app, const ApiResult<std::vector<CountryDto>> &result);
void on_subscription_loaded(AppState &app, const ApiResult<SubscriptionDto> &result);
// The text shown in place of the region list.
void set_region_list_message(AppState &app, const QString &text);
// "5 марта" or "March 5" from a date that begins "YYYY-MM-DD"; empty when
// the text does not begin with such a date.
QString renewal_date_text(int language, std::string_view renewal_at);
// The website's account page for the logged-in account.
std::string account_page_url(AppState &app);

}  // namespace ravu::desktop
