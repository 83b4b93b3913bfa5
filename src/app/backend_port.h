// The backend client behind the logic's backend port.
#pragma once

#include <utility>

#include "api/api_client.h"
#include "api/request_thread.h"
#include "api/requests.h"
#include "app/ports.h"
#include "app/self_update.h"

namespace ravu::desktop {

class ApiClientPort final : public BackendPort {
 public:
  explicit ApiClientPort(SharedApiClient client, UpdateDownloadLimits update_limits = {})
      : client_(std::move(client)), update_limits_(std::move(update_limits)) {}

  void reset_http_agent() override { client_->reset_http_agent(); }
  // On a 512 KiB request thread, waited for; a thread that cannot be
  // started skips the heartbeat.
  void send_exit_offline(const std::string &code, const std::string &device_id) override {
    SharedApiClient client = client_;
    run_thread_and_wait([client, code, device_id] { exit_offline_thread(*client, code, device_id); });
  }
  std::string preferred_backend_base() override { return client_->preferred_backend_base(); }

  ApiResult<PublicSettings> load_public_settings() override { return load_public_settings_thread(*client_); }
  ApiResult<AuthResponse> login(const std::string &code, const std::string &device_id) override {
    return login_thread(*client_, code, device_id);
  }
  ApiResult<AuthResponse> register_with_invite(const std::string &invite_code,
                                               const std::string &device_id) override {
    return register_thread(*client_, invite_code, device_id);
  }
  ApiResult<AuthResponse> register_free(const std::string &device_id, const std::string &billing_country) override {
    return register_free_thread(*client_, device_id, billing_country);
  }
  ApiResult<Done> send_billing_country(const std::string &code, const std::string &billing_country) override {
    return send_billing_country_thread(*client_, code, billing_country);
  }
  ApiResult<std::vector<CountryDto>> load_countries(const std::string &code) override {
    return load_countries_thread(*client_, code);
  }
  std::optional<std::vector<CountryDto>> refresh_countries(const std::string &code) override {
    return refresh_countries_thread(*client_, code);
  }
  ApiResult<SubscriptionDto> load_subscription(const std::string &code) override {
    return load_subscription_thread(*client_, code);
  }
  ApiResult<std::string> fetch_server_link(const std::string &code, const std::string &device_id,
                                           std::int64_t region_id) override {
    return fetch_server_link_thread(*client_, code, device_id, region_id);
  }
  ApiResult<Done> report_usage(const std::string &code, const std::string &device_id, std::int64_t delta_normal_mb,
                               std::int64_t delta_whitelist_mb) override {
    return report_usage_thread(*client_, code, device_id, delta_normal_mb, delta_whitelist_mb);
  }
  ApiResult<Done> connect_heartbeat(const std::string &code, const std::string &device_id) override {
    return connect_heartbeat_thread(*client_, code, device_id);
  }
  ApiResult<Done> periodic_heartbeat(const std::string &code, const std::string &device_id) override {
    return periodic_heartbeat_thread(*client_, code, device_id);
  }
  ApiResult<Done> delete_account(const std::string &code) override { return delete_account_thread(*client_, code); }
  void disconnect_offline(const std::string &code, const std::string &device_id) override {
    disconnect_offline_thread(*client_, code, device_id);
  }
  void logout_offline(const std::string &code, const std::string &device_id) override {
    logout_offline_thread(*client_, code, device_id);
  }
  void delete_offline(const std::string &code, const std::string &device_id) override {
    delete_offline_thread(*client_, code, device_id);
  }

  UpdateCheck check_for_update() override { return ravu::desktop::check_for_update(*client_); }
  PackageDownload download_update(const Release &release) override {
    return ravu::desktop::download_update(*client_, release, update_limits_);
  }

  ApiClient &client() { return *client_; }

 private:
  SharedApiClient client_;
  UpdateDownloadLimits update_limits_;
};

}  // namespace ravu::desktop
