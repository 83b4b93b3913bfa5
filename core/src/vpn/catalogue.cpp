#include "vpn/catalogue.h"

namespace ravu::core {

const std::vector<Service>& service_catalogue() {
  // A document that does not parse leaves the catalogue empty for good:
  // site texts then simply never name a service.
  static const std::vector<Service> list =
      parse_service_catalogue(service_catalogue_document()).value_or(std::vector<Service>{});
  return list;
}

}  // namespace ravu::core
