#include "ravu/service_catalogue.h"

#include "ravu/json_read.h"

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

}  // namespace ravu
