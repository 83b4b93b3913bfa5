// Drives a real `ravucore` over its pipes, in its own network namespace, with
// its data directory in a fresh temporary folder.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "temp_dir.h"

namespace ravu::test {

struct CoreOptions {
  // Directory holding the core (and, for tunnel tests, the stand-in engine);
  // the build's bin/ by default.
  std::string bin_dir = RAVU_BIN_DIR;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset_env;
  std::vector<BindMount> binds;
  std::function<void()> in_child;
};

class CoreHarness {
 public:
  explicit CoreHarness(CoreOptions options = {}) {
    SpawnOptions o;
    o.program = options.bin_dir + "/ravucore";
    o.set_env = {{"APPDATA", home.path() + "/appdata"}, {"HOME", home.path()}};
    for (auto& kv : options.env) o.set_env.push_back(kv);
    o.unset_env = options.unset_env;
    o.binds = options.binds;
    o.in_child = options.in_child;
    process = std::make_unique<ChildProcess>(o);
  }

  std::string data_dir() const { return home.path() + "/appdata/Ravu Connect"; }

  void send(std::uint64_t id, const std::string& method, const nlohmann::json& params = nullptr) {
    nlohmann::json req = {{"id", id}, {"method", method}, {"params", params}};
    process->write_line(req.dump());
  }

  // The reply line for `id`, parsed; nothing on time-out.
  std::optional<nlohmann::json> reply(std::uint64_t id,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto line = process->wait_line(
        [id](const std::string& l) {
          auto j = nlohmann::json::parse(l, nullptr, false);
          return j.is_object() && j.contains("id") && j["id"] == id;
        },
        timeout);
    if (!line) return std::nullopt;
    return nlohmann::json::parse(*line);
  }

  std::optional<nlohmann::json> call(std::uint64_t id, const std::string& method,
                                     const nlohmann::json& params = nullptr,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    send(id, method, params);
    return reply(id, timeout);
  }

  // The next event line (no "id") for which `match` holds.
  std::optional<nlohmann::json> event(const std::function<bool(const nlohmann::json&)>& match,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto line = process->wait_line(
        [&](const std::string& l) {
          auto j = nlohmann::json::parse(l, nullptr, false);
          return j.is_object() && j.contains("event") && match(j);
        },
        timeout);
    if (!line) return std::nullopt;
    return nlohmann::json::parse(*line);
  }

  TempDir home;
  std::unique_ptr<ChildProcess> process;
};

}  // namespace ravu::test
