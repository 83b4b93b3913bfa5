#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "rpc/context.h"
#include "rpc/protocol.h"
#include "vpn/routing_plan.h"

namespace ravu::core {

// The method's result, or nothing when the method answered by itself.
std::optional<nlohmann::json> dispatch_request(const std::shared_ptr<CoreContext>& ctx,
                                               const Request& request);

// The methods whose commands go through the tunnel queue in read order.
bool is_tunnel_method(std::string_view method);

using DispatchFn = std::function<std::optional<nlohmann::json>(const std::shared_ptr<CoreContext>&,
                                                               const Request&)>;
// Body of a request thread: runs the method under a fault guard; a fault
// becomes the error reply "внутренняя ошибка ядра в <method>".
void run_request_worker(const std::shared_ptr<CoreContext>& ctx, const Request& request,
                        const DispatchFn& dispatch);

struct ConnectParams {
  std::string link;
  std::string mode;
  std::vector<RoutingApp> apps;
  std::vector<std::string> sites;
  bool reload = false;
};

json::Result<ConnectParams> read_connect_params(std::string_view params);
json::Result<std::vector<std::string>> read_geo_params(std::string_view params);
RoutingChoice routing_choice_from(const ConnectParams& params);
std::string toast_key_for(const ConnectError& error, bool appimage_set);

}  // namespace ravu::core
