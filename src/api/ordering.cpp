#include "api/ordering.h"

#include <cstdint>
#include <limits>

namespace ravu::desktop {
namespace {

std::int64_t order_key(const CountryDto& c) {
  return c.sort_order.value_or(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

bool compare_by_order_then_name(const CountryDto& a, const CountryDto& b) {
  if (order_key(a) != order_key(b)) return order_key(a) < order_key(b);
  // std::string compares bytes as unsigned values.
  return unicode::to_lower(a.name) < unicode::to_lower(b.name);
}

void sort_regions(std::vector<CountryDto>& regions) {
  if (regions.size() < 2) return;
  struct Keyed {
    std::int64_t order;
    std::string name;
    CountryDto region;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(regions.size());
  for (auto& r : regions) {
    std::int64_t order = order_key(r);
    std::string name = unicode::to_lower(r.name);
    keyed.push_back({order, std::move(name), std::move(r)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.order != b.order) return a.order < b.order;
    return a.name < b.name;
  });
  for (std::size_t i = 0; i < regions.size(); ++i) regions[i] = std::move(keyed[i].region);
}

}  // namespace ravu::desktop
