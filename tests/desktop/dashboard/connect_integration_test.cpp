// Connect, traffic and disconnect end to end in process: the real core
// client starting the stand-in core, the real backend client against the
// fake HTTPS backend on loopback, the real UI globals; the fake clock drives
// the flows' timers while the I/O is real.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "app/app_state.h"
#include "app/backend_port.h"
#include "app/connect_attempt.h"
#include "app/core_port.h"
#include "app/flows.h"
#include "app/ui_poster.h"
#include "core/core_client.h"
#include "event_pump.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "fake_ports.h"
#include "temp_dir.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"

namespace ravu::desktop {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using test::pump_until;

constexpr const char *kCode = "1234567812345678";
constexpr const char *kLink = "vless://uuid@server.test:443?security=reality#de";

// The core client's view of the application: its state events and restart
// requests reach the flows, as the program's wiring passes them.
class FlowHost final : public CoreClientHost {
 public:
  // Delays run on a real Qt single-shot timer owned by qApp, not on the fake clock, so the core
  // client's own waits pass in real time; the QGuiApplication made in main must exist first.
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> closure) override {
    QTimer::singleShot(delay, qApp, std::move(closure));
  }
  // Each state is kept in `states` in arrival order, then handed to the flows through `with_app`,
  // the same way the program passes core events on.
  void set_connection_state(const std::string &state) override {
    states.push_back(state);
    with_app(app, [&](AppState &a) { ravu::desktop::set_connection_state(a, state); });
  }
  void schedule_reconnect() override {
    with_app(app, [](AppState &a) { ravu::desktop::schedule_reconnect(a); });
  }
  // Always false, so the core client never takes the shutdown path while a test runs.
  bool shutting_down() const override { return false; }

  // Held weakly and empty until start() sets it once the AppState exists.
  std::weak_ptr<AppState> app;
  std::vector<std::string> states;
};

class ConnectIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    RAVU_REQUIRE_ROOT();
    ::setenv("APPDATA", (dir.path() + "/appdata").c_str(), 1);
    ::setenv("FAKE_CORE_JOURNAL", journal().c_str(), 1);
    ::setenv("FAKE_CORE_TRAFFIC", dir.file("traffic.json").c_str(), 1);
    // Up 3000000 plus down 2000000 gives 5000000 bytes, the total the usage test checks.
    std::ofstream(dir.file("traffic.json")) << R"({"ok":true,"up":3000000,"down":2000000})";
    // Every test gets these answers; a test can replace a route later, as the device-limit test
    // does for the heartbeat.
    fake.route("/api/heartbeat", {{"body", R"({"ok":true,"device_limit_exceeded":false})"}});
    fake.route("/api/country/7/vless", {{"body", json{{"vless_link", kLink}}.dump()}});
    fake.route("/api/usage", {{"body", "{}"}});
    fake.route("/api/heartbeat/offline", {{"body", "{}"}});
  }
  // The mode is unset so the next test's start() always sets its own.
  void TearDown() override {
    if (client) client->shutdown_core();
    ::unsetenv("FAKE_CORE_MODE");
  }

  void start(const char *mode) {
    ::setenv("FAKE_CORE_MODE", mode, 1);
    const std::string core = dir.file("ravucore");
    std::filesystem::copy_file(std::string(RAVU_SOURCE_DIR) + "/tests/desktop/core_client/fake_core.py", core,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(core.c_str(), 0755);
    // The log callback drops every line.
    client = std::make_unique<CoreClient>(host, qt_ui_poster(), [](std::string_view, std::string_view) {},
                                          dir.path());
    ApiClientOptions o;
    // The two fake bases come first; the two loopback addresses follow as the last endpoints.
    o.endpoints = {fake.www_base(), fake.api_base(), "127.0.0.2", "127.0.0.3"};
    o.fallback_file = dir.file("backend.json");
    o.agent.ca_file = fake.ca_file();
    // Once both hosts failed, names go to the system resolver: the fake's.
    o.system_resolver = [](const std::string &host, int port, std::chrono::milliseconds) {
      if (host == "www.test.invalid") return ResolveAnswer{{{"127.0.0.2", port}}, {}};
      if (host == "api.test.invalid") return ResolveAnswer{{{"127.0.0.3", port}}, {}};
      if (!host.empty() && std::isdigit(static_cast<unsigned char>(host[0]))) return ResolveAnswer{{{host, port}}, {}};
      return ResolveAnswer{{}, "Name or service not known"};
    };
    AppParts parts;
    parts.ui_state = &state;
    parts.ui_text = &text;
    parts.window = window;
    // A new ResolverCache per test, so no answer carries over between tests.
    parts.api = std::make_shared<ApiClientPort>(std::make_shared<ApiClient>(o, std::make_shared<ResolverCache>()));
    parts.core = std::make_shared<CoreClientPort>(*client);
    parts.clock = clock;
    parts.poster = qt_ui_poster();
    app = std::make_shared<AppState>(std::move(parts));
    // The host can reach the flows only once this is set.
    host.app = app;
    app->account.code = kCode;
    app->account.device_id = "dev-1";
    Country region;
    region.id = 7;
    region.name = "Германия";
    app->selected_country = region;
    app->subscription_state = 1;
    // The tests below assume the core is running before the first toggle.
    ASSERT_TRUE(client->start_core_process());
  }

  std::string journal() const { return dir.path() + "/journal"; }
  // The requests the stand-in core received, by method.
  std::vector<json> core_lines(const std::string &method) const {
    std::vector<json> out;
    std::ifstream in(journal());
    for (std::string line; std::getline(in, line);) {
      json j = json::parse(line, nullptr, false);
      if (j.is_object() && j.value("method", "") == method) out.push_back(j);
    }
    return out;
  }
  // The backend requests until one for `path` has come, in order.
  std::optional<json> wait_backend(const std::string &path) {
    for (;;) {
      std::optional<json> r;
      // Completions must keep flowing while we wait for the fake.
      pump_until([&] { return bool(r = fake.next_request(10ms)); }, 10s);
      if (!r) return std::nullopt;
      seen.push_back(*r);
      const std::string p = (*r)["path"];
      if (p.rfind(path, 0) == 0) return r;
    }
  }
  // True once no flow completion is pending, false if that takes over 10 s.
  bool settle() {
    return pump_until([&] { return app->pending_completions.empty(); }, 10s);
  }
  // The fake clock moves in 100 ms steps with a settle after each, so timers fire one at a time in
  // order; a total that is not a multiple rounds up, 250 ms giving three steps or 300 ms.
  void run_for(std::chrono::milliseconds total) {
    for (std::chrono::milliseconds done{0}; done < total; done += 100ms) {
      clock->advance(100ms);
      ASSERT_TRUE(settle());
    }
  }
  bool connected_ui() {
    return pump_until([&] { return state.connection_state() == "connected"; }, 10s);
  }

  ravu::test::TempDir dir;
  ravu::test::FakeBackend fake;
  UiState state;
  UiText text;
  std::shared_ptr<test::FakeWindow> window = std::make_shared<test::FakeWindow>();
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  FlowHost host;
  std::unique_ptr<CoreClient> client;
  std::shared_ptr<AppState> app;
  std::vector<json> seen;
};

TEST_F(ConnectIntegration, ConnectReportUsageAndDisconnect) {
  start("tunnel");
  std::vector<QString> shown;
  // Every change is recorded, so the first and last states shown can be checked.
  QObject::connect(&state, &UiState::connection_stateChanged, [&] { shown.push_back(state.connection_state()); });
  toggle_connection(*app);
  ASSERT_TRUE(connected_ui());
  ASSERT_EQ(core_lines("connect").size(), 1u);
  const json connect = core_lines("connect")[0];
  EXPECT_EQ(connect["params"]["link"], kLink);
  EXPECT_EQ(connect["params"]["reload"], false);
  EXPECT_EQ(shown.front(), "connecting");
  EXPECT_EQ(shown.back(), "connected");
  // The core's own "connected" event follows its reply, maybe in a later read.
  EXPECT_TRUE(pump_until([&] { return client->connected(); }));
  ASSERT_TRUE(settle());

  // Moving the fake clock 60 s forward is what leads to the usage report checked next.
  clock->advance(60s);
  auto usage = wait_backend("/api/usage");
  ASSERT_TRUE(usage);
  EXPECT_EQ((*usage)["method"], "POST");
  // The 5000000 bytes of traffic are reported as whole megabytes of 1048576 bytes: 4 of them,
  // 4194304 bytes.
  EXPECT_EQ(json::parse((*usage)["body"].get<std::string>())["delta_normal_mb"], 4);
  ASSERT_TRUE(settle());
  // The remainder, 5000000 minus 4194304, is 805696 bytes, kept for the next report.
  EXPECT_EQ(app->pending_usage_bytes, 805696);

  // The second toggle disconnects, and the state shows it before the core replies.
  toggle_connection(*app);
  EXPECT_EQ(state.connection_state(), "disconnecting");
  auto offline = wait_backend("/api/heartbeat/offline");
  ASSERT_TRUE(offline);
  EXPECT_EQ(core_lines("disconnect").size(), 1u);
  EXPECT_EQ(json::parse((*offline)["body"].get<std::string>())["code"], kCode);
  ASSERT_TRUE(pump_until([&] { return state.connection_state() == "disconnected"; }));
}

// Resets of the link request are retried on the fake clock until a link
// comes: one connect.
TEST_F(ConnectIntegration, ResetLinkRequestsAreRetriedIntoOneConnect) {
  // An array of answers is served in order: three reset connections, then the link.
  fake.route("/api/country/7/vless", json::array({{{"reset", true}},
                                                  {{"reset", true}},
                                                  {{"reset", true}},
                                                  {{"body", json{{"vless_link", kLink}}.dump()}}}));
  start("tunnel");
  toggle_connection(*app);
  ASSERT_TRUE(settle());
  // The first reset leaves a retry waiting on the fake clock.
  EXPECT_TRUE(app->link_retry_timer && app->link_retry_timer->active());
  // 4 s is more than the 400, 800 and 1000 ms retry waits added up, 2200 ms.
  run_for(4000ms);
  ASSERT_TRUE(connected_ui());
  EXPECT_EQ(core_lines("connect").size(), 1u);
  EXPECT_EQ(core_lines("connect")[0]["params"]["link"], kLink);
  EXPECT_EQ(state.toast_text(), "");
}

// The backend refuses the device at the periodic heartbeat: the core is told
// to disconnect, and no offline heartbeat follows.
TEST_F(ConnectIntegration, DeviceLimitAtTheHeartbeatDisconnects) {
  start("tunnel");
  toggle_connection(*app);
  ASSERT_TRUE(connected_ui());
  ASSERT_TRUE(settle());
  // From now on the heartbeat refuses the device.
  fake.route("/api/heartbeat", {{"body", R"({"ok":false,"device_limit_exceeded":true})"}});
  clock->advance(60s);
  ASSERT_TRUE(pump_until([&] { return core_lines("disconnect").size() == 1; }, 10s));
  ASSERT_TRUE(pump_until([&] { return state.connection_state() == "disconnected"; }));
  ASSERT_TRUE(settle());
  // Requests still arriving are collected until none comes within 300 ms, so a late offline
  // heartbeat would be caught.
  for (auto r = fake.next_request(300ms); r; r = fake.next_request(300ms)) seen.push_back(*r);
  for (const json &r : seen) EXPECT_NE(r["path"], "/api/heartbeat/offline");
}

// A core that never answers the disconnect: "disconnected" 10 s later.
TEST_F(ConnectIntegration, ADisconnectTheCoreNeverAnswersEndsAtItsDeadline) {
  start("tunnel_mute_disconnect");
  toggle_connection(*app);
  ASSERT_TRUE(connected_ui());
  ASSERT_TRUE(settle());
  toggle_connection(*app);
  ASSERT_TRUE(pump_until([&] { return core_lines("disconnect").size() == 1; }, 10s));
  // At 9 s the disconnect deadline has not yet run out.
  clock->advance(9s);
  EXPECT_EQ(state.connection_state(), "disconnecting");
  clock->advance(1s);
  EXPECT_EQ(state.connection_state(), "disconnected");
  EXPECT_FALSE(app->tunnel_wanted);
}

}  // namespace
}  // namespace ravu::desktop

int main(int argc, char **argv) {
  // The stand-in core and the fake backend live in this private network
  // namespace with only the loopback link up.
  if (::geteuid() == 0) {
    // Without a network namespace of its own the run exits with 2.
    if (::unshare(CLONE_NEWNET) != 0) return 2;
    // Loopback starts down in a fresh namespace: its flags are read, IFF_UP is added, and they are
    // written back.
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    // The zeroed ifreq keeps the name terminated, since at most IFNAMSIZ - 1 bytes are copied.
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ::ioctl(s, SIOCGIFFLAGS, &ifr);
    ifr.ifr_flags |= IFF_UP;
    ::ioctl(s, SIOCSIFFLAGS, &ifr);
    ::close(s);
  }
  // Proxy settings are removed and no_proxy is set to "*", so the loopback requests go out direct.
  for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
  ::setenv("no_proxy", "*", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QT_QPA_PLATFORM must be set before this line, so the app runs with no display.
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
