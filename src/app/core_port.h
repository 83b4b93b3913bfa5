// The core process client behind the logic's core port.
#pragma once

#include "app/ports.h"
#include "core/core_client.h"

namespace ravu::desktop {

class CoreClientPort final : public CorePort {
 public:
  explicit CoreClientPort(CoreClient &client) : client_(client) {}

  void send_request(const std::string &method, const nlohmann::json &params, Completion done) override {
    client_.send_core_request(method, params, std::move(done));
  }
  bool connected() const override { return client_.connected(); }
  void shutdown() override { client_.shutdown_core(); }
  bool start() override { return client_.start_core_process(); }

 private:
  CoreClient &client_;
};

}  // namespace ravu::desktop
