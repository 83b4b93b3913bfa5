// The single error value of every backend request, and how failures of the
// HTTP agent become one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace ravu::desktop {

enum class ApiErrorKind { Network, NoNetwork, Http, SubscriptionRequired, DeviceLimit, InviteInvalid };

struct ApiError {
  ApiErrorKind kind = ApiErrorKind::Http;
  std::string message;
  bool operator==(const ApiError&) const = default;
};

std::string_view kind_name(ApiErrorKind kind);

// A value or an ApiError. `Done` stands for requests without a value.
struct Done {
  bool operator==(const Done&) const = default;
};

template <class T>
class ApiResult {
 public:
  ApiResult(T value) : v_(std::move(value)) {}
  ApiResult(ApiError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  ApiError& error() { return std::get<1>(v_); }
  const ApiError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ApiError> v_;
};

// What the HTTP agent reports instead of a response: a status failure (any
// status from 400 to 599, without its body) or a transport failure.
struct HttpFailure {
  long status = 0;  // 0 for a transport failure
  std::string description;
  bool is_status() const { return status != 0; }
};

// A response the agent hands back. `body_error` is set when the body could
// not be read whole (too long, cut short, a time limit ran out).
struct HttpResponse {
  long status = 0;
  std::string body;
  std::string body_error;
};

ApiErrorKind classify_http_error(long status, std::string_view message);
ApiError error_from_client_error(const HttpFailure& failure);
// Nothing for a status from 200 to 299.
std::optional<ApiError> error_from_response_body(const HttpResponse& response);

// The 4 MiB cap on every reply body.
inline constexpr std::size_t kMaxReplyBody = 4 * 1024 * 1024;

}  // namespace ravu::desktop
