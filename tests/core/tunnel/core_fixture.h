// The real ravucore, copied into a fresh directory beside the stand-in
// engine (as "ravuengine"), run in its own network and mount namespace with
// a fixture resolv.conf, driven over its pipes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_harness.h"

namespace ravu::test {

struct TunnelOptions {
  // Environment for the core; the engine inherits it.
  std::vector<std::pair<std::string, std::string>> env;
  // Where the directory of the two programs is made; empty: $TMPDIR or /tmp.
  std::string parent_dir;
  bool with_engine = true;
  std::vector<BindMount> binds;
  std::function<void()> in_child;
};

class TunnelCore {
 public:
  explicit TunnelCore(TunnelOptions options = {});
  ~TunnelCore();

  std::string core_path() const { return dir_ + "/ravucore"; }
  std::string engine_path() const { return dir_ + "/ravuengine"; }
  std::string config_path() const { return core_->data_dir() + "/vpn_config.json"; }
  ChildProcess& process() { return *core_->process; }

  // Sends one request; returns its id.
  std::uint64_t send(const std::string& method, const nlohmann::json& params = nullptr);
  // Sends the requests as one write; returns their ids.
  std::vector<std::uint64_t> send_batch(
      const std::vector<std::pair<std::string, nlohmann::json>>& requests);
  // The reply for `id`, or null at the time limit.
  nlohmann::json reply(std::uint64_t id, std::chrono::milliseconds limit = std::chrono::seconds(15));
  nlohmann::json call(const std::string& method, const nlohmann::json& params = nullptr,
                      std::chrono::milliseconds limit = std::chrono::seconds(15));
  // The next event, or null at the time limit.
  nlohmann::json next_event(std::chrono::milliseconds limit = std::chrono::seconds(15));

  std::vector<std::string> journal() const;
  // Lines of the engine's journal that begin with `prefix`, prefix removed.
  std::vector<std::string> journal_values(const std::string& prefix) const;
  bool wait_journal(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::string stderr_text() { return process().stderr_text(); }
  bool wait_stderr(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return process().wait_stderr(needle, limit);
  }

 private:
  std::string dir_;
  std::uint64_t next_id_ = 1;
  std::unique_ptr<CoreHarness> core_;
};

// A link the tunnel accepts; its server is an address, so nothing is looked up.
inline const std::string kTestLink =
    "vless://0b1c5f0e-1111-4222-8333-944445555666@127.0.0.1:8443?security=none&type=tcp#test";

nlohmann::json connect_params(const std::string& link = kTestLink, const std::string& mode = "everywhere",
                              bool reload = false);

}  // namespace ravu::test
