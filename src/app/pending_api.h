// Stand-in for the backend client's error and settings records until that
// client is part of the program; same names and shapes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ravu::desktop {

enum class ApiErrorKind { Network, NoNetwork, Http, SubscriptionRequired, DeviceLimit, InviteInvalid };

struct ApiError {
  ApiErrorKind kind = ApiErrorKind::Http;
  std::string message;
  bool operator==(const ApiError&) const = default;
};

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

struct PublicSettings {
  bool free_registration_enabled = false;
  bool payment_country_enabled = true;
  std::optional<bool> other_countries_invite_required;
  bool operator==(const PublicSettings&) const = default;
};

}  // namespace ravu::desktop
