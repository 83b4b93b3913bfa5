#include "ravu/service_catalogue.h"

#include <unordered_map>

#include "ravu/json_read.h"
#include "ravu/unicode.h"

namespace ravu {
namespace {

Service read_service(json::Reader& r) {
  Service s;
  bool has_key = false;
  r.read_record("struct Service", {"key", "title", "aliases", "domains", "ip_cidrs", "rule_sets"},
                [&](std::size_t field) {
                  switch (field) {
                    case 0:
                      s.key = r.read_string();
                      has_key = true;
                      break;
                    case 1: s.title = r.read_string(); break;
                    case 2: s.aliases = r.read_string_list(); break;
                    case 3: s.domains = r.read_string_list(); break;
                    case 4: s.ip_cidrs = r.read_string_list(); break;
                    default: s.rule_sets = r.read_string_list(); break;
                  }
                });
  if (!has_key) r.fail("missing field `key`");
  return s;
}

}  // namespace

std::optional<std::vector<Service>> parse_service_catalogue(std::string_view text) {
  auto result = json::read(text, [](json::Reader& r) {
    std::vector<Service> services;
    r.read_record("struct Catalogue", {"services"}, [&](std::size_t) {
      r.read_seq([&] { services.push_back(read_service(r)); });
    });
    return services;
  });
  if (!result.ok()) return std::nullopt;
  return std::move(*result.value);
}

const std::vector<Service>& service_catalogue() {
  // A document that does not parse leaves the catalogue empty for good:
  // site texts then simply never name a service.
  static const std::vector<Service> list =
      parse_service_catalogue(service_catalogue_document()).value_or(std::vector<Service>{});
  return list;
}

const Service* find_service(std::string_view site) {
  std::string lowered = unicode::to_lower(unicode::trim(site));
  if (lowered.empty() || lowered.find('.') != std::string::npos) return nullptr;
  // Keys and aliases folded once; the first in catalogue order (key before
  // aliases) keeps a name that two entries share.
  static const auto* index = [] {
    auto* names = new std::unordered_map<std::string, const Service*>();
    for (const auto& service : service_catalogue()) {
      names->try_emplace(unicode::ascii_lower(service.key), &service);
      for (const auto& alias : service.aliases) names->try_emplace(unicode::ascii_lower(alias), &service);
    }
    return names;
  }();
  auto it = index->find(unicode::ascii_lower(lowered));
  return it == index->end() ? nullptr : it->second;
}

}  // namespace ravu
