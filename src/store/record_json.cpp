#include "store/record_json.h"

namespace ravu::desktop {

RoutingData default_routing() {
  RoutingData data;
  data.all_ru_everywhere = true;
  return data;
}

std::string_view skip_bom(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

void read_country_field(json::Reader& r, Country& c, std::size_t field) {
  switch (field) {
    case 0: c.id = r.read_i64(); break;
    case 1: c.name = r.read_string(); break;
    case 2: c.city = r.read_string(); break;
    case 3: c.icon = r.read_string(); break;
    case 4: c.icon_url = r.read_string(); break;
    case 5: c.is_premium = r.read_bool(); break;
    case 6: c.name_en = r.read_string(); break;
    case 7: c.city_en = r.read_string(); break;
    default: break;
  }
}

Country read_country(json::Reader& r) {
  Country c;
  bool have_id = false;
  r.read_record(
      "struct Country",
      {"id", "name", "city", "icon", "icon_url", "is_premium", "name_en", "city_en"},
      [&](size_t field) {
        read_country_field(r, c, field);
        if (field == 0) have_id = true;
      },
      1);
  if (!have_id) r.fail("missing field `id`");
  return c;
}

Account read_account(json::Reader& r) {
  Account a;
  r.read_record("struct Account",
                {"code", "device_id", "billing_country", "language", "selected_country"},
                [&](size_t field) {
                  switch (field) {
                    case 0: a.code = r.read_string(); break;
                    case 1: a.device_id = r.read_string(); break;
                    case 2: a.billing_country = r.read_string(); break;
                    case 3: a.language = r.read_string(); break;
                    case 4: a.selected_country = r.read_optional([&] { return read_country(r); }); break;
                  }
                });
  return a;
}

RoutingApp read_routing_app(json::Reader& r) {
  RoutingApp app;
  bool have_name = false, have_exe = false;
  r.read_record(
      "struct RoutingApp", {"name", "exe_path"},
      [&](size_t field) {
        if (field == 0) {
          app.name = r.read_string();
          have_name = true;
        } else {
          app.exe_path = r.read_string();
          have_exe = true;
        }
      },
      2);
  if (!have_name) r.fail("missing field `name`");
  if (!have_exe) r.fail("missing field `exe_path`");
  return app;
}

RoutingData read_routing(json::Reader& r) {
  RoutingData d;
  r.read_record("struct RoutingData",
                {"mode", "apps", "sites", "sites_selected", "all_ru_everywhere", "all_ru_selected"},
                [&](size_t field) {
                  switch (field) {
                    case 0: d.mode = r.read_string(); break;
                    case 1:
                      d.apps.clear();
                      r.read_seq([&] { d.apps.push_back(read_routing_app(r)); });
                      break;
                    case 2: d.sites = r.read_string_list(); break;
                    case 3:
                      d.sites_selected = r.read_optional([&] { return r.read_string_list(); });
                      break;
                    case 4: d.all_ru_everywhere = r.read_bool(); break;
                    case 5: d.all_ru_selected = r.read_bool(); break;
                  }
                });
  return d;
}

json::Result<Account> parse_account(std::string_view bytes) {
  return json::read(skip_bom(bytes), [](json::Reader& r) { return read_account(r); });
}

json::Result<RoutingData> parse_routing(std::string_view bytes) {
  return json::read(skip_bom(bytes), [](json::Reader& r) { return read_routing(r); });
}

nlohmann::ordered_json country_json(const Country& c) {
  nlohmann::ordered_json j;
  j["id"] = c.id;
  j["name"] = c.name;
  j["city"] = c.city;
  j["icon"] = c.icon;
  j["icon_url"] = c.icon_url;
  j["is_premium"] = c.is_premium;
  j["name_en"] = c.name_en;
  j["city_en"] = c.city_en;
  return j;
}

nlohmann::ordered_json account_json(const Account& a) {
  nlohmann::ordered_json j;
  j["code"] = a.code;
  j["device_id"] = a.device_id;
  j["billing_country"] = a.billing_country;
  j["language"] = a.language;
  if (a.selected_country) j["selected_country"] = country_json(*a.selected_country);
  return j;
}

nlohmann::ordered_json routing_app_json(const RoutingApp& app) {
  nlohmann::ordered_json j;
  j["name"] = app.name;
  j["exe_path"] = app.exe_path;
  return j;
}

nlohmann::ordered_json routing_json(const RoutingData& d) {
  nlohmann::ordered_json j;
  j["mode"] = d.mode;
  j["apps"] = nlohmann::ordered_json::array();
  for (const auto& app : d.apps) j["apps"].push_back(routing_app_json(app));
  j["sites"] = d.sites;
  if (d.sites_selected) j["sites_selected"] = *d.sites_selected;
  j["all_ru_everywhere"] = d.all_ru_everywhere;
  j["all_ru_selected"] = d.all_ru_selected;
  return j;
}

std::string dump_pretty(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace ravu::desktop
