// The backend client against a fake backend over real HTTPS on loopback.
// Requests run on their own threads and complete on the Qt event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

#include "api/api_client.h"
#include "api/requests.h"
#include "api/request_thread.h"
#include "core/qt_poster.h"
#include "fake_backend.h"
#include "temp_dir.h"

namespace ravu::desktop {

void PrintTo(const ApiError& e, std::ostream* os) { *os << kind_name(e.kind) << " \"" << e.message << "\""; }

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using K = ApiErrorKind;

constexpr std::uint64_t kNow = 1'800'000'000;

// Runs `request` on a request thread and waits in the event loop for its
// completion, which must arrive on this (the UI) thread.
template <class R>
R run_on_ui(std::function<R()> request) {
  std::optional<R> result;
  QEventLoop loop;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(30000);
  bool started = start_request<R>(qt_ui_poster(), std::move(request), [&](R r) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    result.emplace(std::move(r));
    loop.quit();
  });
  EXPECT_TRUE(started);
  EXPECT_FALSE(result) << "completed inside the starting call";
  loop.exec();
  if (!result) throw std::runtime_error("request did not complete within 30 s");
  return std::move(*result);
}

class BackendTest : public ::testing::Test {
 protected:
  ApiClientOptions options() {
    ApiClientOptions o;
    o.endpoints = {fake.www_base(), fake.api_base(), "127.0.0.2", "127.0.0.3"};
    o.fallback_file = dir.file("backend.json");
    o.agent = backend_agent_settings();
    o.agent.ca_file = fake.ca_file();
    o.now_seconds = [] { return kNow; };
    o.system_resolver = [this](const std::string& host, int port, milliseconds) {
      std::lock_guard lock(dns_mu);
      dns_calls.push_back(host);
      // Address literals need no lookup, as with the real resolver.
      if (!host.empty() && std::isdigit(static_cast<unsigned char>(host[0]))) return ResolveAnswer{{{host, port}}, {}};
      auto it = dns.find(host);
      if (it == dns.end()) return ResolveAnswer{{}, "Name or service not known"};
      return ResolveAnswer{{{it->second, port}}, {}};
    };
    return o;
  }
  void make_client(const ApiClientOptions& o) { client = std::make_shared<ApiClient>(o, cache); }
  void SetUp() override { make_client(options()); }

  std::string fallback_file() {
    std::error_code ec;
    if (!std::filesystem::exists(dir.file("backend.json"), ec)) return "<none>";
    return test::read_file(dir.file("backend.json"));
  }
  json request() {
    auto r = fake.next_request();
    if (!r) throw std::runtime_error("no request reached the fake backend");
    return *r;
  }

  ApiResult<PublicSettings> settings() {
    auto c = client;
    return run_on_ui<ApiResult<PublicSettings>>([c] { return load_public_settings_thread(*c); });
  }

  test::FakeBackend fake;
  test::TempDir dir;
  SharedResolverCache cache = std::make_shared<ResolverCache>();
  SharedApiClient client;
  std::mutex dns_mu;
  std::map<std::string, std::string> dns;
  std::vector<std::string> dns_calls;
};

struct CallCase {
  const char* what;
  std::function<bool(ApiClient&)> call;
  std::string method;
  std::string path;
  std::string body;
  json reply;
};

TEST_F(BackendTest, EachCallSendsItsMethodPathHeadersAndBody) {
  const json ok = {{"status", 200}, {"body", "{}"}};
  const CallCase cases[] = {
      {"log in", [](ApiClient& c) { return login_thread(c, "1234567890123456", "dev-1").ok(); }, "POST",
       "/api/auth", R"({"code":"1234567890123456","device_id":"dev-1"})", {{"body", R"({"code":"1"})"}}},
      {"register", [](ApiClient& c) { return register_thread(c, "INV 1", "dev").ok(); }, "POST", "/api/register",
       R"({"device_id":"dev","invite_code":"INV 1"})", {{"body", R"({"code":"1"})"}}},
      {"register free", [](ApiClient& c) { return register_free_thread(c, "dev", "ru").ok(); }, "POST",
       "/api/register_free", R"({"billing_country":"ru","code":"","device_id":"dev"})", {{"body", R"({"code":"1"})"}}},
      {"payment country", [](ApiClient& c) { return send_billing_country_thread(c, "42", "other").ok(); }, "POST",
       "/api/account/billing_country", R"({"billing_country":"other","code":"42"})", ok},
      {"usage", [](ApiClient& c) { return report_usage_thread(c, "42", "d", -5, 2).ok(); }, "POST", "/api/usage",
       R"({"code":"42","delta_normal_mb":0,"delta_whitelist_mb":2,"device_id":"d"})", ok},
      {"heartbeat", [](ApiClient& c) { return send_heartbeat(c, "42", "d").ok(); }, "POST", "/api/heartbeat",
       R"({"code":"42","device_id":"d"})", {{"body", R"({"ok":true})"}}},
      {"delete", [](ApiClient& c) { return delete_account_thread(c, "42").ok(); }, "POST", "/api/account/delete",
       R"({"code":"42"})", ok},
      {"offline heartbeat", [](ApiClient& c) { send_offline_heartbeat(c, "42", "d"); return true; }, "POST",
       "/api/heartbeat/offline", R"({"code":"42","device_id":"d"})", ok},
      {"settings", [](ApiClient& c) { return load_public_settings_thread(c).ok(); }, "GET", "/api/settings", "", ok},
      {"countries", [](ApiClient& c) { return load_countries_thread(c, "a b/é").ok(); }, "GET",
       "/api/countries?code=a%20b%2F%C3%A9", "", {{"body", "[]"}}},
      {"subscription", [](ApiClient& c) { return load_subscription_thread(c, "12").ok(); }, "GET",
       "/api/subscription?code=12", "", ok},
      {"share link", [](ApiClient& c) { return fetch_server_link_thread(c, "12", "d v", -4).ok(); }, "GET",
       "/api/country/-4/vless?code=12&device_id=d%20v", "", {{"body", R"({"vless_link":"vless://x"})"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.route("www", c.path, c.reply);
    auto shared = client;
    auto call = c.call;
    EXPECT_TRUE(run_on_ui<bool>([shared, call] { return call(*shared); }));
    json r = request();
    EXPECT_EQ(r["listener"], "www");
    EXPECT_EQ(r["method"], c.method);
    EXPECT_EQ(r["path"], c.path);
    EXPECT_EQ(r["body"], c.body);
    EXPECT_EQ(r["headers"].value("user-agent", ""), "RavuConnect/1.0");
    EXPECT_EQ(r["headers"].value("content-type", ""), c.method == "POST" ? "application/json" : "");
    EXPECT_FALSE(r["headers"].contains("expect"));
  }
  EXPECT_TRUE(fake.no_request());
  EXPECT_EQ(fallback_file(), "<none>");
}

struct ReplyCase {
  const char* what;
  json reply;
  std::optional<ApiError> error;  // nothing: success
};

TEST_F(BackendTest, GetRepliesAreReadStrictly) {
  const ApiError unreadable{K::Http, "неверный ответ сервера"};
  const std::string four_mib = "[" + std::string(4 * 1024 * 1024 - 2, ' ') + "]";
  const ReplyCase cases[] = {
      {"gzip", {{"body", R"([{"id":1}])"}, {"gzip", true}}, std::nullopt},
      {"exactly 4 MiB", {{"body", four_mib}}, std::nullopt},
      {"over 4 MiB", {{"body", four_mib + " "}}, unreadable},
      {"over 4 MiB once unpacked", {{"body", four_mib + " "}, {"gzip", true}}, unreadable},
      {"malformed", {{"body", R"([{"id":1)"}}, unreadable},
      {"duplicate key", {{"body", R"([{"id":1,"id":2}])"}}, unreadable},
      {"html", {{"body", "<html>Bad gateway</html>"}}, unreadable},
      {"empty", {{"body", ""}}, unreadable},
      {"cut short", {{"body", R"([{"id":1}])"}, {"cut", true}}, unreadable},
      {"status 402", {{"status", 402}, {"body", R"({"detail":"x"})"}}, ApiError{K::SubscriptionRequired, "HTTP 402"}},
      {"status 429", {{"status", 429}}, ApiError{K::DeviceLimit, "HTTP 429"}},
      {"status 500", {{"status", 500}, {"body", R"({"detail":"device_limit"})"}}, ApiError{K::Http, "HTTP 500"}},
      {"status 600 with detail", {{"status", 600}, {"body", R"({"detail":"SUBSCRIPTION_REQUIRED"})"}},
       ApiError{K::SubscriptionRequired, "SUBSCRIPTION_REQUIRED"}},
      {"status 600 without detail", {{"status", 600}, {"body", "down for maintenance"}},
       ApiError{K::Http, "down for maintenance"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.route("www", "/api/countries", c.reply);
    auto shared = client;
    auto result = run_on_ui<ApiResult<std::vector<CountryDto>>>([shared] { return load_countries_thread(*shared, "1"); });
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.ok()) << result.error().message;
    }
    EXPECT_EQ(request()["listener"], "www");
    EXPECT_TRUE(fake.no_request()) << "the other base was tried";
  }
  EXPECT_EQ(fallback_file(), "<none>");
}

TEST_F(BackendTest, RegionListComesOrdered) {
  fake.route("www", "/api/countries",
             {{"body", R"([{"id":1,"name":"b"},{"id":2,"sort_order":2},{"id":3,"name":"a"},{"id":4,"sort_order":1}])"}});
  auto shared = client;
  auto result = run_on_ui<ApiResult<std::vector<CountryDto>>>([shared] { return fetch_countries(*shared, "1"); });
  ASSERT_TRUE(result.ok());
  std::vector<std::int64_t> ids;
  for (const auto& c : result.value()) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{4, 2, 3, 1}));

  fake.route("www", "/api/countries", {{"status", 500}});
  auto refreshed = run_on_ui<std::optional<std::vector<CountryDto>>>(
      [shared] { return refresh_countries_thread(*shared, "1"); });
  EXPECT_FALSE(refreshed);
}

TEST_F(BackendTest, PostRepliesAndTheirErrors) {
  auto shared = client;
  // An empty reply is not a transport failure: the other base is not tried.
  fake.route("www", "/api/auth", {{"body", ""}});
  auto login = run_on_ui<ApiResult<AuthResponse>>([shared] { return login_thread(*shared, "1", "d"); });
  ASSERT_FALSE(login.ok());
  EXPECT_EQ(login.error(), (ApiError{K::Http, "Пустой ответ сервера"}));
  request();
  EXPECT_TRUE(fake.no_request());

  struct Beat {
    const char* body;
    std::optional<ApiError> error;
  };
  const Beat beats[] = {
      {"{}", ApiError{K::DeviceLimit, "Лимит устройств: 0"}},
      {R"({"ok":true,"device_limit_exceeded":true,"limit":3})", ApiError{K::DeviceLimit, "Лимит устройств: 3"}},
      {R"({"ok":true})", std::nullopt},
      {"not json", ApiError{K::Http, "Пустой ответ сервера"}},
  };
  for (const auto& b : beats) {
    fake.route("www", "/api/heartbeat", {{"body", b.body}});
    auto r = run_on_ui<ApiResult<Done>>([shared] { return connect_heartbeat_thread(*shared, "1", "d"); });
    if (b.error) {
      ASSERT_FALSE(r.ok()) << b.body;
      EXPECT_EQ(r.error(), *b.error);
    } else {
      EXPECT_TRUE(r.ok()) << b.body;
    }
    request();
  }

  // The invitation rule applies to Http errors whose text names the invitation.
  fake.route("www", "/api/register", {{"status", 403}});
  auto forbidden = run_on_ui<ApiResult<AuthResponse>>([shared] { return register_thread(*shared, "x", "d"); });
  EXPECT_EQ(forbidden.error(), (ApiError{K::Http, "HTTP 403"}));
  fake.route("www", "/api/register", {{"status", 600}, {"body", R"({"detail":"Bad INVITE code"})"}});
  auto invalid = run_on_ui<ApiResult<AuthResponse>>([shared] { return register_thread(*shared, "x", "d"); });
  EXPECT_EQ(invalid.error(), (ApiError{K::InviteInvalid, "Bad INVITE code"}));
  fake.route("www", "/api/register", {{"status", 600}, {"body", R"({"detail":"Неверный Пригласительный код"})"}});
  auto invalid_ru = run_on_ui<ApiResult<AuthResponse>>([shared] { return register_thread(*shared, "x", "d"); });
  EXPECT_EQ(invalid_ru.error().kind, K::InviteInvalid);
  fake.route("www", "/api/auth", {{"status", 600}, {"body", R"({"detail":"Bad INVITE code"})"}});
  auto not_register = run_on_ui<ApiResult<AuthResponse>>([shared] { return login_thread(*shared, "1", "d"); });
  EXPECT_EQ(not_register.error(), (ApiError{K::Http, "Bad INVITE code"}));
}

TEST_F(BackendTest, UnreadablePostBodyIsATransportFailure) {
  // Too long or cut short: kind Network, so the API base is asked next.
  for (const json& reply : {json{{"size", 4 * 1024 * 1024 + 1}}, json{{"body", "{}"}, {"cut", true}}}) {
    make_client(options());
    std::filesystem::remove(dir.file("backend.json"));
    fake.route("www", "/api/account/delete", reply);
    fake.route("api", "/api/account/delete", {{"body", "{}"}});
    auto shared = client;
    auto r = run_on_ui<ApiResult<Done>>([shared] { return delete_account_thread(*shared, "1"); });
    EXPECT_TRUE(r.ok()) << reply.dump().substr(0, 80);
    EXPECT_EQ(request()["listener"], "www");
    EXPECT_EQ(request()["listener"], "api");
    EXPECT_EQ(fallback_file(), std::to_string(kNow + 600));
  }
}

TEST_F(BackendTest, ShareLinkEmptyOrKeptAsReceived) {
  auto shared = client;
  fake.route("/api/country/5/vless", {{"body", R"({"vless_link":" \t "})"}});
  auto blank = run_on_ui<ApiResult<std::string>>([shared] { return fetch_server_link_thread(*shared, "1", "d", 5); });
  EXPECT_EQ(blank.error(), (ApiError{K::Http, "Пустая ссылка от сервера"}));
  fake.route("/api/country/5/vless", {{"body", R"({"vless_link":"vless://id@host:443 "})"}});
  auto link = run_on_ui<ApiResult<std::string>>([shared] { return fetch_server_link_thread(*shared, "1", "d", 5); });
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(link.value(), "vless://id@host:443 ");
}

TEST_F(BackendTest, WebsiteDownOpensTheFallbackWindow) {
  fake.mode("www", "down");
  fake.route("api", "/api/settings", {{"body", "{}"}});
  ASSERT_TRUE(settings().ok());
  EXPECT_EQ(request()["listener"], "api");
  EXPECT_EQ(fallback_file(), std::to_string(kNow + 600));

  // The next request starts with the API base, even after a restart.
  fake.mode("www", "up");
  fake.route("www", "/api/settings", {{"body", "{}"}});
  make_client(options());
  ASSERT_TRUE(settings().ok());
  EXPECT_EQ(request()["listener"], "api");
  EXPECT_TRUE(fake.no_request());
}

TEST_F(BackendTest, StalledApiInsideTheWindowClosesIt) {
  dir.write("backend.json", std::to_string(kNow + 300));
  auto o = options();
  o.agent.connect = milliseconds(300);
  make_client(o);
  fake.mode("api", "stall");
  fake.route("www", "/api/settings", {{"body", "{}"}});
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(settings().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(request()["listener"], "www");
  EXPECT_EQ(fallback_file(), "0");
}

TEST_F(BackendTest, BothFailingSwitchesToTheSystemResolver) {
  fake.mode("www", "down");
  fake.route("api", "/api/settings", {{"reset", true}});
  auto failed = settings();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, K::Network);
  EXPECT_NE(failed.error().message.find("onnect"), std::string::npos) << failed.error().message;
  EXPECT_TRUE(client->both_backends_failed());
  EXPECT_EQ(fallback_file(), "<none>");
  request();  // the reset one
  EXPECT_TRUE(dns_calls.empty());

  // From now on names go to the system resolver; its answer is remembered.
  {
    std::lock_guard lock(dns_mu);
    dns = {{"www.test.invalid", "127.0.0.2"}, {"api.test.invalid", "127.0.0.3"}};
  }
  fake.route("api", "/api/settings", {{"body", "{}"}});
  ASSERT_TRUE(settings().ok());
  EXPECT_EQ(request()["listener"], "api");
  EXPECT_EQ(dns_calls, (std::vector<std::string>{"www.test.invalid", "api.test.invalid"}));
  EXPECT_EQ(fallback_file(), std::to_string(kNow + 600));

  // A failing system resolver falls back to the last good address, also
  // for an agent built after the answer was cached.
  {
    std::lock_guard lock(dns_mu);
    dns.clear();
  }
  client->reset_http_agent();
  ASSERT_TRUE(settings().ok());
  EXPECT_EQ(request()["listener"], "api");
}

struct LimitCase {
  const char* what;
  std::function<void(AgentSettings&)> tighten;
  json reply;
  std::string www_mode;
  bool body_phase;  // runs out while the body is read
};

TEST_F(BackendTest, TimeLimitsEndTheAttempt) {
  const LimitCase cases[] = {
      {"connection with handshake", [](AgentSettings& s) { s.connect = milliseconds(300); }, {{"body", "{}"}}, "stall",
       false},
      {"response head", [](AgentSettings& s) { s.head = milliseconds(1000); }, {{"body", "{}"}, {"delay_head", 4}},
       "tls", false},
      {"whole exchange before the head", [](AgentSettings& s) { s.total = milliseconds(1000); },
       {{"body", "{}"}, {"delay_head", 4}}, "tls", false},
      {"whole exchange in the body", [](AgentSettings& s) { s.total = milliseconds(1000); },
       {{"body", "[" + std::string(100, ' ') + "]"}, {"delay_body", 4}}, "tls", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = options();
    c.tighten(o.agent);
    make_client(o);
    fake.mode("www", c.www_mode);
    fake.mode("api", "down");
    fake.route("www", "/api/countries", c.reply);
    auto shared = client;
    auto start = std::chrono::steady_clock::now();
    auto r = run_on_ui<ApiResult<std::vector<CountryDto>>>([shared] { return fetch_countries(*shared, "1"); });
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.body_phase ? K::Http : K::Network) << r.error().message;
    EXPECT_LT(took, std::chrono::milliseconds(3500));
    EXPECT_EQ(client->both_backends_failed(), !c.body_phase);
    if (c.www_mode != "stall") request();
    fake.mode("api", "up");
  }
}

TEST_F(BackendTest, CertificatesAreVerified) {
  for (const char* cert : {"wrong", "expired"}) {
    SCOPED_TRACE(cert);
    fake.mode("www", "tls", cert);
    fake.route("api", "/api/settings", {{"body", "{}"}});
    make_client(options());
    std::filesystem::remove(dir.file("backend.json"));
    ASSERT_TRUE(settings().ok());
    // Nothing was sent over the refused connection.
    EXPECT_EQ(request()["listener"], "api");
  }
  // Only the given authority is trusted: a leaf certificate is none.
  fake.mode("www", "tls", "good");
  auto o = options();
  o.agent.ca_file = std::filesystem::path(fake.ca_file()).replace_filename("wrong.pem");
  make_client(o);
  fake.mode("api", "down");
  auto r = settings();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, K::Network);
  EXPECT_TRUE(fake.no_request());
}

struct RedirectCase {
  const char* what;
  std::string location;
  std::optional<std::string> lands_on;  // listener; nothing: refused
};

TEST_F(BackendTest, RedirectsStayOnBackendHostsAndWebProtocols) {
  const std::string evil = "https://127.0.0.4:" + std::to_string(fake.port("evil"));
  fake.route("evil", "/api/target", {{"body", "{}"}});
  fake.route("/api/target", {{"body", "{}"}});
  const RedirectCase cases[] = {
      {"relative", "/api/target", "www"},
      {"to the API host", fake.api_base() + "/api/target", "api"},
      {"to another host", evil + "/api/target", std::nullopt},
      {"to a file", "file:///etc/passwd", std::nullopt},
      {"to ftp", "ftp://127.0.0.4/api/target", std::nullopt},
      {"to an unknown scheme", "gopher://127.0.0.4/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.route("www", "/api/settings", {{"status", 302}, {"location", c.location}});
    auto r = get_settings_from(*client, fake.www_base(), "/api/settings");
    EXPECT_EQ(request()["path"], "/api/settings");
    if (c.lands_on) {
      EXPECT_TRUE(r.ok()) << r.error().message;
      json target = request();
      EXPECT_EQ(target["listener"], *c.lands_on);
      EXPECT_EQ(target["path"], "/api/target");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, K::Network);
    }
    EXPECT_TRUE(fake.no_request());
  }
}

TEST_F(BackendTest, RedirectMethodsAndTheirLimit) {
  fake.route("/api/auth2", {{"body", R"({"code":"7"})"}});
  for (int status : {307, 308, 302, 303}) {
    SCOPED_TRACE(status);
    fake.route("www", "/api/auth", {{"status", status}, {"location", "/api/auth2"}});
    auto r = post_auth_request(*client, "/api/auth", {{"code", "1"}});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().code, "7");
    request();
    json second = request();
    bool keeps = status == 307 || status == 308;
    EXPECT_EQ(second["method"], keeps ? "POST" : "GET");
    EXPECT_EQ(second["body"], keeps ? R"({"code":"1"})" : "");
  }

  // Ten redirects are followed, the eleventh is not.
  for (int i = 0; i < 11; ++i)
    fake.route("www", "/r" + std::to_string(i), {{"status", 302}, {"location", "/r" + std::to_string(i + 1)}});
  fake.route("www", "/r11", {{"body", "{}"}});
  EXPECT_TRUE(get_settings_from(*client, fake.www_base(), "/r1").ok());
  auto too_many = get_settings_from(*client, fake.www_base(), "/r0");
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error().kind, K::Network);
  EXPECT_EQ(too_many.error().message, "Maximum (10) redirects followed");
}

TEST_F(BackendTest, PooledConnectionsAreReusedUntilTheAgentIsRebuilt) {
  fake.route("www", "/api/settings", {{"body", "{}"}});
  ASSERT_TRUE(settings().ok());
  ASSERT_TRUE(settings().ok());
  int first = request()["peer_port"];
  EXPECT_EQ(request()["peer_port"], first);

  // A request in flight keeps its agent while the shared one is replaced.
  fake.route("www", "/api/settings", {{"body", "{}"}, {"delay_head", 1}});
  auto shared = client;
  bool done = false;
  QEventLoop loop;
  ASSERT_TRUE(start_request<ApiResult<PublicSettings>>(
      qt_ui_poster(), [shared] { return load_public_settings_thread(*shared); },
      [&](ApiResult<PublicSettings> r) {
        EXPECT_TRUE(r.ok());
        done = true;
        loop.quit();
      }));
  EXPECT_EQ(request()["peer_port"], first);
  client->reset_http_agent();
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(done);

  fake.route("www", "/api/settings", {{"body", "{}"}});
  ASSERT_TRUE(settings().ok());
  EXPECT_NE(request()["peer_port"], first);

  // Pooled handles hold sockets; no child started later may inherit them.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    struct stat st {};
    if (fd <= 2 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket " << fd;
  }
}

TEST(HttpAgentTest, OnlyWebProtocolsAndTheStatedSettings) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "dict://127.0.0.1/", "not a url"}) {
    HttpRequest request;
    request.url = url;
    auto outcome = default_http_agent()->send(request);
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(outcome)) << url;
    EXPECT_FALSE(std::get<HttpFailure>(outcome).is_status());
  }
  EXPECT_EQ(default_http_agent(), default_http_agent());

  using std::chrono::seconds;
  const AgentSettings b = backend_agent_settings();
  EXPECT_EQ(std::tuple(b.total, b.connect, b.head, b.max_idle, b.max_idle_per_host, b.idle_age, b.user_agent),
            std::tuple(seconds(15), seconds(6), seconds(10), 8u, 4u, seconds(60), std::string("RavuConnect/1.0")));
  const AgentSettings f = default_http_agent()->settings();
  EXPECT_EQ(std::tuple(f.total, f.connect, f.head, f.max_idle, f.max_idle_per_host, f.idle_age, f.user_agent),
            std::tuple(seconds(10), seconds(0), seconds(0), 10u, 3u, seconds(15), std::string("RavuConnect/1.0")));
}

}  // namespace
}  // namespace ravu::desktop
