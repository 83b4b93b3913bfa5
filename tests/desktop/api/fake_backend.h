// Drives fake_backend.py: a backend over real HTTPS on 127.0.0.2 ("www")
// and 127.0.0.3 ("api"), with a certificate authority made at start.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "temp_dir.h"

namespace ravu::test {

class FakeBackend {
 public:
  FakeBackend();

  int port(const std::string& listener) const { return ports_.at(listener).get<int>(); }
  const std::string& ca_file() const { return ca_file_; }

  // Base texts for the made-up host names, pinned by the client's
  // built-in addresses to the listeners.
  std::string www_base() const { return "https://www.test.invalid:" + std::to_string(port("www")); }
  std::string api_base() const { return "https://api.test.invalid:" + std::to_string(port("api")); }

  // `response`: status, body, headers, gzip, size, delay_head, delay_body,
  // reset, cut, location (see fake_backend.py); or a list of them, used in
  // turn with the last one repeated.
  void route(const std::string& listener, const std::string& path, const nlohmann::json& response);
  void route(const std::string& path, const nlohmann::json& response) { route("*", path, response); }
  // "tls", "stall", "down", "up"; cert "good", "wrong", "expired".
  void mode(const std::string& listener, const std::string& mode, const std::string& cert = "good");
  void clear();

  // The next request the fake received, in order of arrival.
  std::optional<nlohmann::json> next_request(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True when no request arrives within `quiet`.
  bool no_request(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

 private:
  void command(nlohmann::json cmd);

  TempDir dir_;
  std::unique_ptr<ChildProcess> child_;
  nlohmann::json ports_;
  std::string ca_file_;
  int n_ = 0;
};

}  // namespace ravu::test
