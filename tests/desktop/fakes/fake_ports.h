// Recording stand-ins for the window, the core, the tray and the backend.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/ports.h"

namespace ravu::desktop::test {

class FakeWindow final : public WindowPort {
 public:
  bool exists() const override { return open; }
  QString account_number_input() const override { return account_number; }
  QString invite_code_input() const override { return invite_code; }

  bool open = true;
  QString account_number;
  QString invite_code;
};

class FakeCore final : public CorePort {
 public:
  struct Request {
    std::string method;
    nlohmann::json params;
    Completion done;
  };

  void send_request(const std::string &method, const nlohmann::json &params, Completion done) override {
    requests.push_back({method, params, std::move(done)});
  }
  bool connected() const override { return is_connected; }
  void shutdown() override { ++shutdowns; }

  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const Request &r : requests) names.push_back(r.method);
    return names;
  }

  std::vector<Request> requests;
  int shutdowns = 0;
  bool is_connected = false;
};

class FakeTray final : public TrayPort {
 public:
  void update(int language, bool connected) override { updates.emplace_back(language, connected); }
  std::vector<std::pair<int, bool>> updates;
};

class FakeBackend final : public BackendPort {
 public:
  void reset_http_agent() override { ++resets; }
  void send_exit_offline(const std::string &code, const std::string &device_id) override {
    offline.emplace_back(code, device_id);
  }
  int resets = 0;
  std::vector<std::pair<std::string, std::string>> offline;
};

}  // namespace ravu::desktop::test
