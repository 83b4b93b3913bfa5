// The proxy engine as a child process: start, reports, stop, exit watch.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "channel.h"
#include "vpn/routing_plan.h"
#include "vpn/service.h"

namespace ravu::core {

struct ServiceState;

// The running engine. Owns the write end of its standard input and its
// process-handle descriptor; the output pipes belong to the reader threads.
class EngineHandle {
 public:
  EngineHandle(pid_t pid, int pidfd, int stdin_fd, std::shared_ptr<LineChannel> reports);
  EngineHandle(EngineHandle&& other) noexcept;
  EngineHandle& operator=(EngineHandle&&) = delete;
  EngineHandle(const EngineHandle&) = delete;
  ~EngineHandle();

  pid_t pid() const { return pid_; }
  LineChannel& reports() { return *reports_; }
  // Asks without blocking; true when the process has ended or the question
  // failed. Reaps the process.
  bool has_exited();
  // Waits until the process has ended, at most `limit`; true when it has.
  bool wait_exit_for(std::chrono::milliseconds limit);
  void close_stdin();
  // Writes the whole text, retrying interrupted writes.
  bool write_stdin(std::string_view text);
  void kill_and_reap();

 private:
  pid_t pid_;
  int pidfd_;
  int stdin_fd_;
  bool reaped_ = false;
  std::shared_ptr<LineChannel> reports_;
};

struct StartReport {
  bool ok = false;
  std::string kind;
  std::string error;
};

// Reads one report line by the core's JSON rules; the error text on failure.
std::optional<StartReport> parse_start_report(std::string_view line, std::string* error);
// {"cmd":"reload","config":<path>}, or nothing when the path is no UTF-8.
std::optional<std::string> reload_command_line(const std::string& config_path);

// "ravuengine" in the directory of the running core, or nothing.
std::optional<std::string> engine_path();
// The engine this state runs: its settings' path, else engine_path().
std::optional<std::string> engine_path_of(const ServiceState& state);

TunnelAnswer start_engine(const std::shared_ptr<ServiceState>& state, const std::string& config_path,
                          const std::string& secret, std::uint16_t port, const RoutingPlan& plan,
                          const std::string& pinned_resolver);
void stop_engine(ServiceState& state);
void wait_engine_exit_or_kill(EngineHandle& engine, const ServiceState& state);
std::optional<StartReport> read_start_report(LineChannel& reports, std::chrono::milliseconds wait);

}  // namespace ravu::core
