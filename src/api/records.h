// The records the backend answers with, read strictly, and the one-attempt
// GET operations that fetch them from one base address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_client.h"
#include "api/api_error.h"
#include "store/records.h"

namespace ravu::desktop {

// A region of the server list: the stored region's fields and two more.
struct CountryDto : Country {
  std::optional<bool> youtube_ad_free;
  std::optional<std::int64_t> sort_order;
  bool operator==(const CountryDto&) const = default;
};

struct LinkResponse {
  std::string vless_link;
};

struct SubscriptionDto {
  std::optional<std::int64_t> plan_id;
  std::int64_t days_left = 0;
  std::string renewal_at;
  bool auto_renew = false;
  bool has_saved_payment_method = false;
  bool is_active = false;
  bool operator==(const SubscriptionDto&) const = default;
};

struct PublicSettings {
  bool free_registration_enabled = false;
  bool payment_country_enabled = true;
  std::optional<bool> other_countries_invite_required;
  bool operator==(const PublicSettings&) const = default;
};

struct AuthResponse {
  std::string code;
};

struct HeartbeatResponse {
  bool ok = false;
  bool device_limit_exceeded = false;
  std::optional<std::int64_t> limit;
};

// Strict reading of a whole body; nothing when it breaks any reading rule.
std::optional<std::vector<CountryDto>> read_country_list(std::string_view body);
std::optional<LinkResponse> read_link_response(std::string_view body);
std::optional<SubscriptionDto> read_subscription(std::string_view body);
std::optional<PublicSettings> read_public_settings(std::string_view body);
std::optional<AuthResponse> read_auth_response(std::string_view body);
std::optional<HeartbeatResponse> read_heartbeat_response(std::string_view body);

inline constexpr std::string_view kUnreadableGetReply = "неверный ответ сервера";
inline constexpr std::string_view kUnreadablePostReply = "Пустой ответ сервера";

// One GET of base + path (path with its query, beginning with "/").
ApiResult<std::vector<CountryDto>> get_countries_from(const ApiClient& client, const std::string& base,
                                                      const std::string& path);
ApiResult<LinkResponse> get_link_from(const ApiClient& client, const std::string& base, const std::string& path);
ApiResult<PublicSettings> get_settings_from(const ApiClient& client, const std::string& base,
                                            const std::string& path);
ApiResult<SubscriptionDto> get_subscription_from(const ApiClient& client, const std::string& base,
                                                 const std::string& path);

}  // namespace ravu::desktop
