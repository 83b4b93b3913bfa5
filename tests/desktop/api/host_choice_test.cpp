// backend.json, the host choice around one-attempt operations, and the
// resolver's answers, without a network.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "api/api_client.h"
#include "api/api_resolver.h"
#include "linux/log.h"
#include "temp_dir.h"

namespace ravu::desktop {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000;

TEST(BackendFallbackTest, ParseTable) {
  struct Case {
    std::string text;
    std::uint64_t now;
    std::uint64_t expected;
  };
  const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {" 1799999000\n", kNow, 1799999000},  // in the past: loads, window closed
      {std::to_string(kNow + 600), kNow, kNow + 600},
      {std::to_string(kNow + 601), kNow, 0},
      {"+42", kNow, 42},
      {"-42", kNow, 0},
      {"+", kNow, 0},
      {"-", kNow, 0},
      {"", kNow, 0},
      {"abc", kNow, 0},
      {"4.2", kNow, 0},
      {"1 2", kNow, 0},
      {"123456789012345678901", kNow, 0},
      {"18446744073709551616", kMax, 0},
      {"18446744073709551615", kMax - 10, kMax},  // now + 600 saturates
      {"\xC2\xA0" "77\xE2\x80\x83", kNow, 77},        // Unicode white space around
      {"0", kNow, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_backend_fallback(c.text, c.now), c.expected) << c.text;
}

TEST(BackendFallbackTest, UnreadableFilesLoadAsClosed) {
  test::TempDir dir;
  EXPECT_EQ(load_backend_fallback(dir.file("missing.json"), kNow), 0u);
  EXPECT_EQ(load_backend_fallback(dir.write("bad.json", "12\xff"), kNow), 0u);
  EXPECT_EQ(load_backend_fallback(dir.path(), kNow), 0u);  // a directory
  EXPECT_EQ(load_backend_fallback(dir.write("ok.json", "12"), kNow), 12u);
}

struct Clock {
  std::atomic<std::uint64_t> now{kNow};
};

class HostChoiceTest : public ::testing::Test {
 protected:
  ApiClientOptions options() {
    ApiClientOptions o;
    o.endpoints = {"https://www.test.invalid", "https://api.test.invalid", "127.0.0.2", "127.0.0.3"};
    o.fallback_file = dir.file("data/backend.json");
    o.now_seconds = [this] { return clock.now.load(); };
    o.system_resolver = [](const std::string&, int, std::chrono::milliseconds) {
      return ResolveAnswer{{}, "no lookups here"};
    };
    return o;
  }
  ApiClient client() { return ApiClient(options(), std::make_shared<ResolverCache>()); }
  std::string file_text() {
    std::error_code ec;
    if (!std::filesystem::exists(dir.file("data/backend.json"), ec)) return "<none>";
    return test::read_file(dir.file("data/backend.json"));
  }

  // Runs the host choice with scripted outcomes per base, recording the order.
  ApiResult<int> run(ApiClient& c, std::vector<std::string>& order, std::optional<ApiError> www,
                     std::optional<ApiError> api) {
    return c.with_backend_choice<int>([&](const std::string& base) -> ApiResult<int> {
      bool is_www = base == c.website_base();
      order.push_back(is_www ? "www" : "api");
      const auto& outcome = is_www ? www : api;
      if (outcome) return *outcome;
      return is_www ? 1 : 2;
    });
  }

  test::TempDir dir;
  Clock clock;
};

const ApiError kNetwork{ApiErrorKind::Network, "Connection refused"};
const ApiError kStatus500{ApiErrorKind::Http, "HTTP 500"};

TEST_F(HostChoiceTest, WebsiteTransportFailureOpensTheWindow) {
  ApiClient c = client();
  std::vector<std::string> order;
  auto r = run(c, order, kNetwork, std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 2);
  EXPECT_EQ(order, (std::vector<std::string>{"www", "api"}));
  EXPECT_EQ(file_text(), std::to_string(kNow + 600));
  EXPECT_EQ(c.preferred_backend_base(), c.api_base());

  // Inside the window the API base goes first; its success changes nothing.
  clock.now = kNow + 599;
  order.clear();
  ASSERT_TRUE(run(c, order, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(order, (std::vector<std::string>{"api"}));
  EXPECT_EQ(file_text(), std::to_string(kNow + 600));

  // The window lasts 600 s.
  clock.now = kNow + 600;
  EXPECT_EQ(c.preferred_backend_base(), c.website_base());
  EXPECT_FALSE(c.both_backends_failed());
}

TEST_F(HostChoiceTest, ApiTransportFailureInsideTheWindowClosesIt) {
  dir.write("data/backend.json", std::to_string(kNow + 300));
  ApiClient c = client();
  std::vector<std::string> order;
  auto r = run(c, order, std::nullopt, kNetwork);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"api", "www"}));
  EXPECT_EQ(file_text(), "0");
  EXPECT_EQ(c.preferred_backend_base(), c.website_base());
}

TEST_F(HostChoiceTest, NonTransportErrorsStopAtTheFirstBase) {
  for (const ApiError& e : {kStatus500, ApiError{ApiErrorKind::SubscriptionRequired, "HTTP 402"},
                            ApiError{ApiErrorKind::Http, "неверный ответ сервера"}}) {
    ApiClient c = client();
    std::vector<std::string> order;
    auto r = run(c, order, e, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), e);
    EXPECT_EQ(order, (std::vector<std::string>{"www"}));
    EXPECT_EQ(file_text(), "<none>");
    EXPECT_FALSE(c.both_backends_failed());
  }
}

TEST_F(HostChoiceTest, BothFailingReturnsTheFirstErrorAndMarksBoth) {
  ApiClient c = client();
  std::vector<std::string> order;
  auto r = run(c, order, kNetwork, kStatus500);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kNetwork);
  EXPECT_EQ(order, (std::vector<std::string>{"www", "api"}));
  EXPECT_EQ(file_text(), "<none>");
  EXPECT_TRUE(c.both_backends_failed());
}

TEST_F(HostChoiceTest, BackendJsonIsLoadedOnceAndNotOverwrittenByALateLoad) {
  dir.write("data/backend.json", std::to_string(kNow + 100));
  ApiClient c = client();
  EXPECT_EQ(c.preferred_backend_base(), c.api_base());
  dir.write("data/backend.json", "0");
  EXPECT_EQ(c.preferred_backend_base(), c.api_base());

  // Closing before any use: the stored window must not come back later.
  dir.write("data/backend.json", std::to_string(kNow + 100));
  ApiClient fresh = client();
  fresh.set_backend_fallback(false);
  EXPECT_EQ(fresh.backend_fallback_until(), 0u);
  EXPECT_EQ(file_text(), "0");
}

TEST_F(HostChoiceTest, WindowOpenedBefore1970) {
  clock.now = 0;
  ApiClient c = client();
  c.set_backend_fallback(true);
  EXPECT_EQ(file_text(), "600");
}

TEST_F(HostChoiceTest, FailedWriteKeepsTheValueInMemory) {
  dir.write("data", "a file where the directory should be");
  set_log_file(dir.file("test.log"));
  ApiClient c = client();
  c.set_backend_fallback(true);
  set_log_file("");
  EXPECT_EQ(c.backend_fallback_until(), kNow + 600);
  EXPECT_EQ(c.preferred_backend_base(), c.api_base());
  EXPECT_EQ(test::read_file(dir.file("test.log")), "[ravu] backend.json не сохранён: File exists (os error 17)\n");
}

// The resolver alone, with a scripted system resolver.
class ResolverTest : public ::testing::Test {
 protected:
  ResolverTest()
      : resolver([this](const std::string& host, int port, std::chrono::milliseconds) {
                   calls.push_back(host);
                   if (system_fails) return ResolveAnswer{{}, "Name or service not known"};
                   ResolveAnswer a;
                   for (const auto& ip : system_ips) a.addresses.push_back({ip, port});
                   return a;
                 },
                 cache, {{"www.test.invalid", "127.0.0.2"}, {"api.test.invalid", "127.0.0.3"}}, failed) {}

  std::shared_ptr<ResolverCache> cache = std::make_shared<ResolverCache>();
  std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> calls;
  bool system_fails = false;
  std::vector<std::string> system_ips{"127.0.0.7", "::1"};
  ApiResolver resolver;
};

std::vector<SocketAddress> addrs(const ResolveAnswer& a) {
  EXPECT_TRUE(a.ok()) << a.error;
  return a.addresses;
}

TEST_F(ResolverTest, BuiltInAddressesBeforeTheDoubleFailure) {
  EXPECT_EQ(addrs(resolver.resolve("https://API.Test.Invalid:8443/api/x?y=1", {})),
            (std::vector<SocketAddress>{{"127.0.0.3", 8443}}));
  EXPECT_EQ(addrs(resolver.resolve("https://www.test.invalid/api", {})),
            (std::vector<SocketAddress>{{"127.0.0.2", 443}}));
  EXPECT_EQ(addrs(resolver.resolve("http://www.test.invalid/api", {})),
            (std::vector<SocketAddress>{{"127.0.0.2", 80}}));
  EXPECT_TRUE(calls.empty());

  // Any other host: the system's answer, the cache untouched.
  EXPECT_EQ(addrs(resolver.resolve("https://other.test.invalid/", {})),
            (std::vector<SocketAddress>{{"127.0.0.7", 443}, {"::1", 443}}));
  EXPECT_EQ(calls, (std::vector<std::string>{"other.test.invalid"}));
  EXPECT_TRUE(cache->by_host.empty());
  EXPECT_FALSE(resolver.resolve("not a url", {}).ok());
}

TEST_F(ResolverTest, SystemResolverWithLastGoodCacheAfterTheDoubleFailure) {
  *failed = true;
  EXPECT_EQ(addrs(resolver.resolve("https://API.test.invalid/", {})),
            (std::vector<SocketAddress>{{"127.0.0.7", 443}, {"::1", 443}}));
  EXPECT_EQ(cache->by_host.at("api.test.invalid"), "127.0.0.7");

  system_fails = true;
  EXPECT_EQ(addrs(resolver.resolve("https://api.test.invalid/", {})),
            (std::vector<SocketAddress>{{"127.0.0.7", 443}}));
  auto nothing_cached = resolver.resolve("https://www.test.invalid/", {});
  EXPECT_FALSE(nothing_cached.ok());
  EXPECT_EQ(nothing_cached.error, "Name or service not known");

  // An empty answer is passed on and leaves the cache alone.
  system_fails = false;
  system_ips.clear();
  auto empty = resolver.resolve("https://api.test.invalid/", {});
  EXPECT_TRUE(empty.ok());
  EXPECT_TRUE(empty.addresses.empty());
  EXPECT_EQ(cache->by_host.at("api.test.invalid"), "127.0.0.7");

  std::ostringstream text;
  text << resolver;
  EXPECT_EQ(text.str(), "ApiResolver { inner: SystemResolver, cached: { api.test.invalid: 127.0.0.7 } }");
}

TEST(SystemResolverTest, NumericHostsNeedNoLookup) {
  auto v4 = resolve_with_system("127.0.0.9", 8443, std::chrono::seconds(2));
  ASSERT_TRUE(v4.ok()) << v4.error;
  EXPECT_EQ(v4.addresses, (std::vector<SocketAddress>{{"127.0.0.9", 8443}}));
  auto v6 = resolve_with_system("::1", 443, {});
  ASSERT_TRUE(v6.ok()) << v6.error;
  EXPECT_EQ(v6.addresses, (std::vector<SocketAddress>{{"::1", 443}}));
}

}  // namespace
}  // namespace ravu::desktop
