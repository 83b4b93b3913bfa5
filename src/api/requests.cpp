#include "api/requests.h"

#include <algorithm>

#include "api/ordering.h"
#include "ravu/json_write.h"
#include "ravu/unicode.h"

namespace ravu::desktop {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

template <class T>
ApiResult<Done> as_done(const ApiResult<T>& result) {
  if (!result.ok()) return result.error();
  return Done{};
}

}  // namespace

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

ApiResult<std::string> post_json_to(const ApiClient& client, const std::string& base, const std::string& path,
                                    const std::string& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = base + path;
  request.headers = {"Content-Type: application/json"};
  request.body = body;
  HttpOutcome outcome = client.http_agent()->send(request);
  if (auto* failure = std::get_if<HttpFailure>(&outcome)) return error_from_client_error(*failure);
  auto& response = std::get<HttpResponse>(outcome);
  if (auto error = error_from_response_body(response)) return *error;
  if (!response.body_error.empty()) return ApiError{ApiErrorKind::Network, response.body_error};
  if (!unicode::is_valid_utf8(response.body))
    return ApiError{ApiErrorKind::Network, "Response body is not valid UTF-8"};
  return std::move(response.body);
}

ApiResult<std::string> send_with_backend_choice(ApiClient& client, const std::string& path,
                                                const nlohmann::json& object) {
  const std::string body = json::dump_compact(object);
  return client.with_backend_choice<std::string>(
      [&](const std::string& base) { return post_json_to(client, base, path, body); });
}

ApiResult<AuthResponse> post_auth_request(ApiClient& client, const std::string& path, const nlohmann::json& object) {
  auto reply = send_with_backend_choice(client, path, object);
  if (!reply.ok()) return reply.error();
  auto auth = read_auth_response(reply.value());
  if (!auth) return ApiError{ApiErrorKind::Http, std::string(kUnreadablePostReply)};
  return std::move(*auth);
}

ApiResult<Done> send_heartbeat(ApiClient& client, const std::string& code, const std::string& device_id) {
  auto reply = send_with_backend_choice(client, "/api/heartbeat", {{"code", code}, {"device_id", device_id}});
  if (!reply.ok()) return reply.error();
  auto beat = read_heartbeat_response(reply.value());
  if (!beat) return ApiError{ApiErrorKind::Http, std::string(kUnreadablePostReply)};
  if (beat->ok && !beat->device_limit_exceeded) return Done{};
  return ApiError{ApiErrorKind::DeviceLimit, "Лимит устройств: " + std::to_string(beat->limit.value_or(0))};
}

void send_offline_heartbeat(ApiClient& client, const std::string& code, const std::string& device_id) {
  (void)send_with_backend_choice(client, "/api/heartbeat/offline", {{"code", code}, {"device_id", device_id}});
}

ApiResult<std::vector<CountryDto>> fetch_countries(ApiClient& client, const std::string& code) {
  const std::string path = "/api/countries?code=" + url_encode(code);
  auto list = client.with_backend_choice<std::vector<CountryDto>>(
      [&](const std::string& base) { return get_countries_from(client, base, path); });
  if (list.ok()) sort_regions(list.value());
  return list;
}

ApiResult<AuthResponse> login_thread(ApiClient& client, const std::string& code, const std::string& device_id) {
  return post_auth_request(client, "/api/auth", {{"code", code}, {"device_id", device_id}});
}

ApiResult<AuthResponse> register_thread(ApiClient& client, const std::string& invite_code,
                                        const std::string& device_id) {
  auto result = post_auth_request(client, "/api/register", {{"device_id", device_id}, {"invite_code", invite_code}});
  if (!result.ok() && result.error().kind == ApiErrorKind::Http) {
    std::string lower = unicode::to_lower(result.error().message);
    if (lower.find("пригласительн") != std::string::npos || lower.find("invite") != std::string::npos)
      result.error().kind = ApiErrorKind::InviteInvalid;
  }
  return result;
}

ApiResult<AuthResponse> register_free_thread(ApiClient& client, const std::string& device_id,
                                             const std::string& billing_country) {
  return post_auth_request(client, "/api/register_free",
                           {{"billing_country", billing_country}, {"code", ""}, {"device_id", device_id}});
}

ApiResult<PublicSettings> load_public_settings_thread(ApiClient& client) {
  return client.with_backend_choice<PublicSettings>(
      [&](const std::string& base) { return get_settings_from(client, base, "/api/settings"); });
}

ApiResult<Done> send_billing_country_thread(ApiClient& client, const std::string& code,
                                            const std::string& billing_country) {
  return as_done(send_with_backend_choice(client, "/api/account/billing_country",
                                          {{"billing_country", billing_country}, {"code", code}}));
}

ApiResult<std::vector<CountryDto>> load_countries_thread(ApiClient& client, const std::string& code) {
  return fetch_countries(client, code);
}

std::optional<std::vector<CountryDto>> refresh_countries_thread(ApiClient& client, const std::string& code) {
  auto list = fetch_countries(client, code);
  if (!list.ok()) return std::nullopt;
  return std::move(list.value());
}

ApiResult<SubscriptionDto> load_subscription_thread(ApiClient& client, const std::string& code) {
  const std::string path = "/api/subscription?code=" + url_encode(code);
  return client.with_backend_choice<SubscriptionDto>(
      [&](const std::string& base) { return get_subscription_from(client, base, path); });
}

ApiResult<std::string> fetch_server_link_thread(ApiClient& client, const std::string& code,
                                                const std::string& device_id, std::int64_t region_id) {
  const std::string path = "/api/country/" + std::to_string(region_id) + "/vless?code=" + url_encode(code) +
                           "&device_id=" + url_encode(device_id);
  auto link = client.with_backend_choice<LinkResponse>(
      [&](const std::string& base) { return get_link_from(client, base, path); });
  if (!link.ok()) return link.error();
  if (unicode::trim(link.value().vless_link).empty())
    return ApiError{ApiErrorKind::Http, "Пустая ссылка от сервера"};
  return std::move(link.value().vless_link);
}

ApiResult<Done> report_usage_thread(ApiClient& client, const std::string& code, const std::string& device_id,
                                    std::int64_t delta_normal_mb, std::int64_t delta_whitelist_mb) {
  return as_done(send_with_backend_choice(client, "/api/usage",
                                          {{"code", code},
                                           {"delta_normal_mb", std::max<std::int64_t>(delta_normal_mb, 0)},
                                           {"delta_whitelist_mb", std::max<std::int64_t>(delta_whitelist_mb, 0)},
                                           {"device_id", device_id}}));
}

ApiResult<Done> connect_heartbeat_thread(ApiClient& client, const std::string& code, const std::string& device_id) {
  return send_heartbeat(client, code, device_id);
}

ApiResult<Done> periodic_heartbeat_thread(ApiClient& client, const std::string& code, const std::string& device_id) {
  return send_heartbeat(client, code, device_id);
}

ApiResult<Done> delete_account_thread(ApiClient& client, const std::string& code) {
  return as_done(send_with_backend_choice(client, "/api/account/delete", {{"code", code}}));
}

Done disconnect_offline_thread(ApiClient& client, const std::string& code, const std::string& device_id) {
  send_offline_heartbeat(client, code, device_id);
  return {};
}

Done logout_offline_thread(ApiClient& client, const std::string& code, const std::string& device_id) {
  send_offline_heartbeat(client, code, device_id);
  return {};
}

Done delete_offline_thread(ApiClient& client, const std::string& code, const std::string& device_id) {
  send_offline_heartbeat(client, code, device_id);
  return {};
}

void exit_offline_thread(ApiClient& client, const std::string& code, const std::string& device_id) {
  send_offline_heartbeat(client, code, device_id);
}

}  // namespace ravu::desktop
