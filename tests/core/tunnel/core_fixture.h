// The real ravucore, copied into a fresh directory beside the stand-in
// engine (as "ravuengine"), run in its own network and mount namespace with
// a fixture resolv.conf, driven over its pipes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"

namespace ravu::test {

struct CoreOptions {
  // Environment for the core; the engine inherits it.
  std::vector<std::pair<std::string, std::string>> env;
  // Where the fixture directory is made; empty: $TMPDIR or /tmp.
  std::string parent_dir;
  bool with_engine = true;
  std::vector<BindMount> binds;
  std::function<void()> in_child;
};

class TunnelCore {
 public:
  explicit TunnelCore(CoreOptions options = {});
  ~TunnelCore();

  const std::string& dir() const { return dir_; }
  std::string core_path() const { return dir_ + "/ravucore"; }
  std::string engine_path() const { return dir_ + "/ravuengine"; }
  std::string config_path() const { return dir_ + "/data/Ravu Connect/vpn_config.json"; }
  ChildProcess& process() { return *process_; }

  // Sends one request; returns its id.
  std::uint64_t send(const std::string& method, const nlohmann::json& params = nullptr);
  // The reply for `id`, or null at the time limit.
  nlohmann::json reply(std::uint64_t id, std::chrono::milliseconds limit = std::chrono::seconds(15));
  nlohmann::json call(const std::string& method, const nlohmann::json& params = nullptr,
                      std::chrono::milliseconds limit = std::chrono::seconds(15));
  // The next state or restart event, or null at the time limit.
  nlohmann::json next_event(std::chrono::milliseconds limit = std::chrono::seconds(15));
  // True when no event arrives within `limit`.
  bool no_event_within(std::chrono::milliseconds limit);

  std::vector<std::string> journal() const;
  // Lines of the journal that begin with `prefix`, prefix removed.
  std::vector<std::string> journal_values(const std::string& prefix) const;
  bool wait_journal(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::string stderr_text() { return process_->stderr_text(); }
  bool wait_stderr(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return process_->wait_stderr(needle, limit);
  }

 private:
  std::string dir_;
  std::uint64_t next_id_ = 1;
  std::unique_ptr<ChildProcess> process_;
};

// A link the tunnel accepts; its server is an address, so nothing is looked up.
inline const std::string kTestLink =
    "vless://0b1c5f0e-1111-4222-8333-944445555666@127.0.0.1:8443?security=none&type=tcp#test";

nlohmann::json connect_params(const std::string& link = kTestLink, const std::string& mode = "everywhere",
                              bool reload = false);

}  // namespace ravu::test
