// The desktop side of the core protocol: starts `ravucore` beside the
// program, writes request lines, routes replies and events back on the UI
// thread, and starts a new core when one ends unexpectedly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace ravu::desktop {

// Posts a closure to a later turn of the UI event loop; callable from any
// thread, dropping what cannot be posted. Must not depend on the host's
// lifetime: reader threads may outlive the client.
using UiPoster = std::function<void(std::function<void()>)>;
// Writes one log line, `prefix` being "[ravu] " or "[core] "; any thread.
using LogWriter = std::function<void(std::string_view prefix, std::string_view message)>;

// What the core client needs from the application; called on the UI thread.
class CoreClientHost {
 public:
  virtual ~CoreClientHost() = default;
  virtual void post_delayed(std::chrono::milliseconds delay, std::function<void()> closure) = 0;
  virtual void set_connection_state(const std::string& state) = 0;
  virtual void schedule_reconnect() = 0;
  virtual bool shutting_down() const = 0;
};

// Called once with the core's `result` and an error text (empty on success).
using CoreCompletion = std::function<void(const nlohmann::json& result, const std::string& error)>;

// One decoded line of the core's output.
struct CoreMessage {
  enum class Kind { State, NeedRestart, Response, Exit } kind = Kind::Response;
  std::string state;
  std::uint64_t id = 0;
  nlohmann::json result;
  std::string error;
};

// Decodes one trimmed, non-empty output line; nothing for a line that is not
// JSON or an event of another name.
std::optional<CoreMessage> decode_core_line(std::string_view line, bool* not_json);

// The exact request line (without "\n"); `params` null leaves the key out.
std::string core_request_line(std::uint64_t id, std::string_view method, const nlohmann::json& params);

class CoreClient {
 public:
  // `program_dir` is where `ravucore` sits: the running program's own
  // directory (see `own_program_dir`).
  CoreClient(CoreClientHost& host, UiPoster post, LogWriter log, std::string program_dir);
  ~CoreClient();
  CoreClient(const CoreClient&) = delete;
  CoreClient& operator=(const CoreClient&) = delete;

  static std::string own_program_dir();

  bool start_core_process();
  void send_core_request(std::string_view method, const nlohmann::json& params,
                         CoreCompletion completion = nullptr);
  // Writes the fixed shutdown line, closes the input, waits up to 5 s in
  // 25 ms steps and kills a core that has not ended. Runs once.
  void shutdown_core();

  std::uint64_t generation() const { return generation_; }
  bool running() const { return stdin_fd_ >= 0; }
  bool connected() const { return connected_; }
  pid_t child_pid() const { return child_; }

  // Delays of the restart after repeated quick exits.
  struct Timing {
    std::chrono::milliseconds quick_exit{10000};  // a core that lived less than this
    std::chrono::milliseconds first_backoff{1000};
    std::chrono::milliseconds max_backoff{30000};
    std::chrono::milliseconds shutdown_wait{5000};
    std::chrono::milliseconds shutdown_step{25};
  };
  void set_timing(Timing t) { timing_ = t; }

 private:
  struct Alive;  // shared with posted closures, so they do nothing once we are gone

  void queue_failed_request(CoreCompletion completion, std::string error);
  void drain_failed_requests();
  void handle_core_message(std::uint64_t generation, CoreMessage message);
  void handle_exit();
  void restart_after_exit();
  void release_child(bool reap_in_background);

  CoreClientHost& host_;
  UiPoster post_;
  LogWriter log_;
  std::string program_dir_;
  std::shared_ptr<Alive> alive_;
  Timing timing_;

  std::vector<std::pair<CoreCompletion, std::string>> failed_requests_;
  int stdin_fd_ = -1;
  pid_t child_ = -1;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, CoreCompletion> pending_;
  std::uint64_t generation_ = 0;
  bool connected_ = false;
  bool stop_requested_ = false;
  bool shutdown_done_ = false;
  std::chrono::steady_clock::time_point started_at_{};
  int quick_exits_ = 0;
  bool restart_scheduled_ = false;
};

}  // namespace ravu::desktop
