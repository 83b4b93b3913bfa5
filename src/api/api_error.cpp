#include "api/api_error.h"

#include "ravu/json_read.h"
#include "ravu/unicode.h"

namespace ravu::desktop {
namespace {

// The "detail" string of a JSON object body, if it has one.
std::optional<std::string> detail_of(std::string_view body) {
  auto read = json::read(body, [](json::Reader& r) -> std::optional<std::string> {
    if (r.peek_kind() != json::Kind::Object) r.fail("not an object");
    std::optional<std::string> detail;
    r.read_record("detail", {"detail"}, [&](std::size_t) {
      if (r.peek_kind() == json::Kind::String)
        detail = r.read_string();
      else
        r.read_raw();
    });
    return detail;
  });
  if (!read.ok()) return std::nullopt;
  return *read.value;
}

}  // namespace

std::string_view kind_name(ApiErrorKind kind) {
  switch (kind) {
    case ApiErrorKind::Network: return "Network";
    case ApiErrorKind::NoNetwork: return "NoNetwork";
    case ApiErrorKind::Http: return "Http";
    case ApiErrorKind::SubscriptionRequired: return "SubscriptionRequired";
    case ApiErrorKind::DeviceLimit: return "DeviceLimit";
    case ApiErrorKind::InviteInvalid: return "InviteInvalid";
  }
  return "?";
}

ApiErrorKind classify_http_error(long status, std::string_view message) {
  if (status == 402) return ApiErrorKind::SubscriptionRequired;
  std::string lower = unicode::to_lower(message);
  if (lower.find("subscription_required") != std::string::npos)
    return ApiErrorKind::SubscriptionRequired;
  if (status == 429) return ApiErrorKind::DeviceLimit;
  if (lower.find("device_limit") != std::string::npos) return ApiErrorKind::DeviceLimit;
  return ApiErrorKind::Http;
}

ApiError error_from_client_error(const HttpFailure& failure) {
  if (failure.is_status())
    return {classify_http_error(failure.status, {}), "HTTP " + std::to_string(failure.status)};
  return {ApiErrorKind::Network, failure.description};
}

std::optional<ApiError> error_from_response_body(const HttpResponse& response) {
  if (response.status >= 200 && response.status <= 299) return std::nullopt;
  std::string_view body;
  if (response.body_error.empty() && response.body.size() <= kMaxReplyBody &&
      unicode::is_valid_utf8(response.body))
    body = response.body;
  std::string message;
  if (auto detail = detail_of(body))
    message = std::move(*detail);
  else
    message = std::string(body);
  if (unicode::trim(message).empty()) message = "HTTP " + std::to_string(response.status);
  return ApiError{classify_http_error(response.status, message), std::move(message)};
}

}  // namespace ravu::desktop
