// Threads that watch a running tunnel: the tunnel check, the system-DNS
// watcher and the delayed connection resets. Each ends on the run's cancel
// flag.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vpn/routing_plan.h"
#include "vpn/service_state.h"
#include "vpn/tunnel_settings.h"

namespace ravu::core {

// Sleeps `total` in steps of at most `step`, looking at the flag before each
// step and once more at the end; false when the flag was found set.
bool cancellable_wait(const std::atomic<bool>& cancel, std::chrono::milliseconds total,
                      std::chrono::milliseconds step);

// One probe: connect, send the request, read one byte. The cancel flag cuts
// the waits short (counted as a failure).
bool probe_tunnel(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout,
                  const std::atomic<bool>& cancel, std::chrono::milliseconds step);

void run_tunnel_check(CancelFlag cancel, std::shared_ptr<ServiceState> state,
                      std::uint64_t generation);
void watch_system_dns(std::string pinned, CancelFlag cancel, std::shared_ptr<ServiceState> state);
void run_delayed_resets(RoutingPlan plan, CancelFlag cancel, TunnelTimings timings);

}  // namespace ravu::core
