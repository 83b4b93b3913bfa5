#include "vpn/routing_plan.h"

namespace ravu::core {

// Placeholder until the routing plan lands.
RoutingPlan build_routing_plan(const RoutingChoice& choice) {
  RoutingPlan plan;
  plan.selected = choice.mode == "selected";
  plan.ru_preset = plan.selected ? choice.ru_preset_selected : choice.ru_preset_everywhere;
  return plan;
}

}  // namespace ravu::core
