// The backend client behind the logic's backend port.
#pragma once

#include <utility>

#include "api/api_client.h"
#include "app/ports.h"

namespace ravu::desktop {

class ApiClientPort final : public BackendPort {
 public:
  explicit ApiClientPort(SharedApiClient client) : client_(std::move(client)) {}

  void reset_http_agent() override { client_->reset_http_agent(); }
  ApiClient &client() { return *client_; }

 private:
  SharedApiClient client_;
};

}  // namespace ravu::desktop
