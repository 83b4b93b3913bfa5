#include "api/records.h"

#include "store/record_json.h"

#include "ravu/json_read.h"

namespace ravu::desktop {
namespace {

using json::Reader;

std::optional<bool> read_optional_bool(Reader& r) {
  return r.read_optional([&] { return r.read_bool(); });
}

std::optional<std::int64_t> read_optional_i64(Reader& r) {
  return r.read_optional([&] { return r.read_i64(); });
}

CountryDto read_country_dto(Reader& r) {
  CountryDto c;
  r.read_record(
      "struct CountryDto",
      {"id", "name", "city", "icon", "icon_url", "is_premium", "name_en", "city_en", "youtube_ad_free",
       "sort_order"},
      [&](std::size_t field) {
        switch (field) {
          case 8: c.youtube_ad_free = read_optional_bool(r); break;
          case 9: c.sort_order = read_optional_i64(r); break;
          default: read_country_field(r, c, field); break;
        }
      },
      1);
  return c;
}

template <class T, class F>
std::optional<T> read_whole(std::string_view body, F&& body_reader) {
  auto result = json::read(body, [&](Reader& r) -> T { return body_reader(r); });
  if (!result.ok()) return std::nullopt;
  return std::move(*result.value);
}

// One GET to one base, read into a record by `read`.
template <class T, class Read>
ApiResult<T> get_record(const ApiClient& client, const std::string& base, const std::string& path, Read&& read) {
  HttpRequest request;
  request.url = base + path;
  HttpOutcome outcome = client.http_agent()->send(request);
  if (auto* failure = std::get_if<HttpFailure>(&outcome)) return error_from_client_error(*failure);
  auto& response = std::get<HttpResponse>(outcome);
  if (auto error = error_from_response_body(response)) return *error;
  const ApiError unreadable{ApiErrorKind::Http, std::string(kUnreadableGetReply)};
  if (!response.body_error.empty()) return unreadable;
  std::optional<T> record = read(response.body);
  if (!record) return unreadable;
  return std::move(*record);
}

}  // namespace

std::optional<std::vector<CountryDto>> read_country_list(std::string_view body) {
  return read_whole<std::vector<CountryDto>>(body, [](Reader& r) {
    if (r.peek_kind() != json::Kind::Array) r.fail("expected a list of regions");
    std::vector<CountryDto> list;
    r.read_seq([&] { list.push_back(read_country_dto(r)); });
    return list;
  });
}

std::optional<LinkResponse> read_link_response(std::string_view body) {
  return read_whole<LinkResponse>(body, [](Reader& r) {
    LinkResponse link;
    r.read_record("struct LinkResponse", {"vless_link"}, [&](std::size_t) { link.vless_link = r.read_string(); });
    return link;
  });
}

std::optional<SubscriptionDto> read_subscription(std::string_view body) {
  return read_whole<SubscriptionDto>(body, [](Reader& r) {
    SubscriptionDto s;
    r.read_record("struct SubscriptionDto",
                  {"plan_id", "days_left", "renewal_at", "auto_renew", "has_saved_payment_method", "is_active"},
                  [&](std::size_t field) {
                    switch (field) {
                      case 0: s.plan_id = read_optional_i64(r); break;
                      case 1: s.days_left = r.read_i64(); break;
                      case 2: s.renewal_at = r.read_string(); break;
                      case 3: s.auto_renew = r.read_bool(); break;
                      case 4: s.has_saved_payment_method = r.read_bool(); break;
                      case 5: s.is_active = r.read_bool(); break;
                    }
                  });
    return s;
  });
}

std::optional<PublicSettings> read_public_settings(std::string_view body) {
  return read_whole<PublicSettings>(body, [](Reader& r) {
    PublicSettings s;
    r.read_record("struct PublicSettings",
                  {"free_registration_enabled", "payment_country_enabled", "other_countries_invite_required"},
                  [&](std::size_t field) {
                    switch (field) {
                      case 0: s.free_registration_enabled = r.read_bool(); break;
                      case 1: s.payment_country_enabled = r.read_bool(); break;
                      case 2: s.other_countries_invite_required = read_optional_bool(r); break;
                    }
                  });
    return s;
  });
}

std::optional<AuthResponse> read_auth_response(std::string_view body) {
  return read_whole<AuthResponse>(body, [](Reader& r) {
    AuthResponse a;
    r.read_record("struct AuthResponse", {"code"}, [&](std::size_t) { a.code = r.read_string(); });
    return a;
  });
}

std::optional<HeartbeatResponse> read_heartbeat_response(std::string_view body) {
  return read_whole<HeartbeatResponse>(body, [](Reader& r) {
    HeartbeatResponse h;
    r.read_record("struct HeartbeatResponse", {"ok", "device_limit_exceeded", "limit"}, [&](std::size_t field) {
      switch (field) {
        case 0: h.ok = r.read_bool(); break;
        case 1: h.device_limit_exceeded = r.read_bool(); break;
        case 2: h.limit = read_optional_i64(r); break;
      }
    });
    return h;
  });
}

ApiResult<std::vector<CountryDto>> get_countries_from(const ApiClient& client, const std::string& base,
                                                      const std::string& path) {
  return get_record<std::vector<CountryDto>>(client, base, path, read_country_list);
}

ApiResult<LinkResponse> get_link_from(const ApiClient& client, const std::string& base, const std::string& path) {
  return get_record<LinkResponse>(client, base, path, read_link_response);
}

ApiResult<PublicSettings> get_settings_from(const ApiClient& client, const std::string& base,
                                            const std::string& path) {
  return get_record<PublicSettings>(client, base, path, read_public_settings);
}

ApiResult<SubscriptionDto> get_subscription_from(const ApiClient& client, const std::string& base,
                                                 const std::string& path) {
  return get_record<SubscriptionDto>(client, base, path, read_subscription);
}

}  // namespace ravu::desktop
