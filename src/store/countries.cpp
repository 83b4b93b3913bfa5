#include "store/countries.h"

#include <nlohmann/json.hpp>

#include "ravu/json_read.h"
#include "ravu/json_write.h"
#include "store/paths.h"
#include "store/state_files.h"

namespace ravu::desktop {

std::string countries_json_text(const std::vector<Country>& countries) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : countries) {
    list.push_back({{"city", c.city},
                    {"city_en", c.city_en},
                    {"icon", c.icon},
                    {"icon_url", c.icon_url},
                    {"id", c.id},
                    {"is_premium", c.is_premium},
                    {"name", c.name},
                    {"name_en", c.name_en}});
  }
  return json::dump_compact(list);
}

std::string save_cached_countries(const std::vector<Country>& countries) {
  return save_state_file("countries.json", countries_json_text(countries));
}

std::vector<std::string> cached_icon_urls(std::string_view text) {
  auto read = json::read(text, [](json::Reader& r) {
    std::vector<std::string> urls;
    r.read_seq([&] {
      nlohmann::json element = r.read_any();
      if (!element.is_object()) return;
      auto it = element.find("icon_url");
      if (it != element.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        urls.push_back(it->get<std::string>());
    });
    return urls;
  });
  return read.ok() ? std::move(*read.value) : std::vector<std::string>{};
}

std::vector<std::string> load_cached_icon_urls() {
  auto bytes = read_state_file("countries.json").bytes;
  return bytes ? cached_icon_urls(*bytes) : std::vector<std::string>{};
}

}  // namespace ravu::desktop
