// The backend client behind the logic's backend port.
#pragma once

#include <utility>

#include "api/api_client.h"
#include "api/request_thread.h"
#include "api/requests.h"
#include "app/ports.h"

namespace ravu::desktop {

class ApiClientPort final : public BackendPort {
 public:
  explicit ApiClientPort(SharedApiClient client) : client_(std::move(client)) {}

  void reset_http_agent() override { client_->reset_http_agent(); }
  // On a 512 KiB request thread, waited for; a thread that cannot be
  // started skips the heartbeat.
  void send_exit_offline(const std::string &code, const std::string &device_id) override {
    SharedApiClient client = client_;
    run_thread_and_wait([client, code, device_id] { exit_offline_thread(*client, code, device_id); });
  }
  ApiClient &client() { return *client_; }

 private:
  SharedApiClient client_;
};

}  // namespace ravu::desktop
