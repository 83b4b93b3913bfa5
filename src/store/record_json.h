// Reading and writing the local records as JSON (strict reader, pretty
// writer in declaration order).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ravu/json_read.h"
#include "store/records.h"

namespace ravu::desktop {

Country read_country(json::Reader& reader);
// Reads field `field` of the eight that every country record starts with
// ("id", "name", "city", "icon", "icon_url", "is_premium", "name_en",
// "city_en"); other indexes read nothing.
void read_country_field(json::Reader& reader, Country& country, std::size_t field);
Account read_account(json::Reader& reader);
RoutingApp read_routing_app(json::Reader& reader);
RoutingData read_routing(json::Reader& reader);

// A whole state file: a leading UTF-8 byte-order mark is skipped, only white
// space may follow the value. The error text is the reader's.
json::Result<Account> parse_account(std::string_view bytes);
json::Result<RoutingData> parse_routing(std::string_view bytes);

nlohmann::ordered_json country_json(const Country& country);
nlohmann::ordered_json account_json(const Account& account);
nlohmann::ordered_json routing_json(const RoutingData& routing);
nlohmann::ordered_json routing_app_json(const RoutingApp& app);

// Two-space pretty layout, no line break after the final brace.
std::string dump_pretty(const nlohmann::ordered_json& value);

std::string_view skip_bom(std::string_view bytes);

}  // namespace ravu::desktop
