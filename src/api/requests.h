// Every request of the desktop program to the backend. Each `*_thread`
// function is the body that runs on that request's own thread (see
// request_thread.h); all of them go through the host choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "api/api_error.h"
#include "api/records.h"

namespace ravu::desktop {

// Percent-encoding of one query value: everything but ASCII letters,
// digits and "-._~" becomes %XX.
std::string url_encode(std::string_view text);

// One POST of a JSON body to base + path; the reply body text.
ApiResult<std::string> post_json_to(const ApiClient& client, const std::string& base, const std::string& path,
                                    const std::string& body);
// The object is written compactly with its keys in byte order.
ApiResult<std::string> send_with_backend_choice(ApiClient& client, const std::string& path,
                                                const nlohmann::json& object);
ApiResult<AuthResponse> post_auth_request(ApiClient& client, const std::string& path, const nlohmann::json& object);
ApiResult<Done> send_heartbeat(ApiClient& client, const std::string& code, const std::string& device_id);
void send_offline_heartbeat(ApiClient& client, const std::string& code, const std::string& device_id);
// The region list in the program's order.
ApiResult<std::vector<CountryDto>> fetch_countries(ApiClient& client, const std::string& code);

ApiResult<AuthResponse> login_thread(ApiClient& client, const std::string& code, const std::string& device_id);
// An `Http` failure that speaks of an invitation becomes `InviteInvalid`.
ApiResult<AuthResponse> register_thread(ApiClient& client, const std::string& invite_code,
                                        const std::string& device_id);
ApiResult<AuthResponse> register_free_thread(ApiClient& client, const std::string& device_id,
                                             const std::string& billing_country);
ApiResult<PublicSettings> load_public_settings_thread(ApiClient& client);
ApiResult<Done> send_billing_country_thread(ApiClient& client, const std::string& code,
                                            const std::string& billing_country);
ApiResult<std::vector<CountryDto>> load_countries_thread(ApiClient& client, const std::string& code);
// The list, or nothing when the request failed in any way.
std::optional<std::vector<CountryDto>> refresh_countries_thread(ApiClient& client, const std::string& code);
ApiResult<SubscriptionDto> load_subscription_thread(ApiClient& client, const std::string& code);
// The region's share link as received.
ApiResult<std::string> fetch_server_link_thread(ApiClient& client, const std::string& code,
                                                const std::string& device_id, std::int64_t region_id);
// Counts below zero are sent as 0.
ApiResult<Done> report_usage_thread(ApiClient& client, const std::string& code, const std::string& device_id,
                                    std::int64_t delta_normal_mb, std::int64_t delta_whitelist_mb);
ApiResult<Done> connect_heartbeat_thread(ApiClient& client, const std::string& code, const std::string& device_id);
ApiResult<Done> periodic_heartbeat_thread(ApiClient& client, const std::string& code, const std::string& device_id);
ApiResult<Done> delete_account_thread(ApiClient& client, const std::string& code);
// The offline heartbeats: always an empty result, every failure dropped.
Done disconnect_offline_thread(ApiClient& client, const std::string& code, const std::string& device_id);
Done logout_offline_thread(ApiClient& client, const std::string& code, const std::string& device_id);
Done delete_offline_thread(ApiClient& client, const std::string& code, const std::string& device_id);
void exit_offline_thread(ApiClient& client, const std::string& code, const std::string& device_id);

}  // namespace ravu::desktop
