// Failures of the HTTP agent and non-success responses as ApiError values.
#include <gtest/gtest.h>

#include "api/api_error.h"
#include "api/requests.h"

namespace ravu::desktop {

void PrintTo(const ApiError& e, std::ostream* os) { *os << kind_name(e.kind) << " \"" << e.message << "\""; }

namespace {

using K = ApiErrorKind;

struct ClientCase {
  HttpFailure failure;
  ApiError expected;
};

TEST(ApiErrorTest, ClientFailuresByStatusOrTransport) {
  const ClientCase cases[] = {
      {{402, ""}, {K::SubscriptionRequired, "HTTP 402"}},
      {{429, ""}, {K::DeviceLimit, "HTTP 429"}},
      {{500, ""}, {K::Http, "HTTP 500"}},
      {{403, ""}, {K::Http, "HTTP 403"}},
      {{0, "Connection refused"}, {K::Network, "Connection refused"}},
  };
  for (const auto& c : cases) EXPECT_EQ(error_from_client_error(c.failure), c.expected) << c.failure.status;
}

struct BodyCase {
  long status;
  std::string body;
  std::string body_error;
  ApiError expected;
};

TEST(ApiErrorTest, HandedBackResponsesReadTheirDetail) {
  const BodyCase cases[] = {
      {304, "", "", {K::Http, "HTTP 304"}},
      {304, R"({"detail":"Нет доступа"})", "", {K::Http, "Нет доступа"}},
      {600, R"({"detail":"Need SUBSCRIPTION_REQUIRED now"})", "", {K::SubscriptionRequired, "Need SUBSCRIPTION_REQUIRED now"}},
      {600, "plain Device_Limit text", "", {K::DeviceLimit, "plain Device_Limit text"}},
      // Not a detail string: the whole body is the message.
      {302, R"({"detail":5})", "", {K::Http, R"({"detail":5})"}},
      {302, R"(["detail"])", "", {K::Http, R"(["detail"])"}},
      {302, R"({"detail":"a","detail":"b"})", "", {K::Http, R"({"detail":"a","detail":"b"})"}},
      {302, "<html>oops</html>", "", {K::Http, "<html>oops</html>"}},
      // Blank messages fall back to the status.
      {302, R"({"detail":"  "})", "", {K::Http, "HTTP 302"}},
      {302, " \n", "", {K::Http, "HTTP 302"}},
      // A body that could not be read counts as empty.
      {302, R"({"detail":"cut"})", "Transferred a partial file", {K::Http, "HTTP 302"}},
      {302, "\xff\xfe", "", {K::Http, "HTTP 302"}},
  };
  for (const auto& c : cases) {
    auto error = error_from_response_body(HttpResponse{c.status, c.body, c.body_error});
    ASSERT_TRUE(error) << c.body;
    EXPECT_EQ(*error, c.expected) << c.body;
  }
  EXPECT_FALSE(error_from_response_body(HttpResponse{200, "x", ""}));
  EXPECT_FALSE(error_from_response_body(HttpResponse{299, "", ""}));
}

TEST(ApiErrorTest, ClassificationPrefersSubscriptionOverDeviceLimit) {
  EXPECT_EQ(classify_http_error(429, "subscription_required"), K::SubscriptionRequired);
  EXPECT_EQ(classify_http_error(402, "device_limit"), K::SubscriptionRequired);
  EXPECT_EQ(classify_http_error(500, "ПРЕВЫШЕН DEVICE_LIMIT"), K::DeviceLimit);
  EXPECT_EQ(classify_http_error(500, "other"), K::Http);
}

TEST(UrlEncodeTest, KeepsUnreservedAndEncodesTheRest) {
  EXPECT_EQ(url_encode("a b/é"), "a%20b%2F%C3%A9");
  EXPECT_EQ(url_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(url_encode("1234&x=?+%"), "1234%26x%3D%3F%2B%25");
  EXPECT_EQ(url_encode(""), "");
}

}  // namespace
}  // namespace ravu::desktop
