// The core's one shared record and the standard-output writers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/apps_cache.h"
#include "vpn/service.h"

namespace ravu::core {

struct CoreContext {
  std::shared_ptr<ServiceState> service;
  std::mutex output_lock;
  int output_fd = 1;
  std::shared_ptr<AppsCache> apps;
  std::mutex trim_lock;
  std::condition_variable trim_wake;
  std::once_flag shutdown_once;
  std::atomic<bool> shutting_down{false};
  // Request workers that have not yet written their reply.
  std::atomic<int> active_workers{0};
};

// Writes the compact JSON of `value` and "\n" as one line under the output lock.
void write_stdout_line(CoreContext& ctx, const nlohmann::json& value);
// {"error":..,"id":..} when `error` is not empty, else {"id":..,"result":..}
// (result left out when null).
void send_reply(CoreContext& ctx, std::uint64_t id, const nlohmann::json& result,
                const std::string& error);
nlohmann::json make_reply(std::uint64_t id, const nlohmann::json& result, const std::string& error);
nlohmann::json make_state_event(std::uint8_t code, const std::string& message);

// The once-only shutdown; the first caller ends the process.
[[noreturn]] void shutdown_service(const std::shared_ptr<CoreContext>& ctx);

int run_request_loop();

}  // namespace ravu::core
