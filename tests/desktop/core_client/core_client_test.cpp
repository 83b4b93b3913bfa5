#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/core_client.h"
#include "core/core_requests.h"
#include "app/ui_poster.h"
#include "child_process.h"
#include "temp_dir.h"

using namespace ravu::desktop;
using ravu::test::TempDir;

namespace {

// Records what the client asks of the application.
class FakeHost : public CoreClientHost {
 public:
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> closure) override {
    delayed.push_back(delay);
    QTimer::singleShot(delay, qApp, std::move(closure));
  }
  void set_connection_state(const std::string& state) override {
    EXPECT_EQ(QThread::currentThread(), qApp->thread());
    states.push_back(state);
  }
  void schedule_reconnect() override { ++reconnects; }
  bool shutting_down() const override { return false; }

  std::vector<std::string> states;
  std::vector<std::chrono::milliseconds> delayed;
  int reconnects = 0;
};

struct LogSink {
  std::mutex mu;
  std::vector<std::string> lines;
  LogWriter writer() {
    return [this](std::string_view prefix, std::string_view msg) {
      std::lock_guard lk(mu);
      lines.push_back(std::string(prefix) + std::string(msg));
    };
  }
  bool has(const std::string& line) {
    std::lock_guard lk(mu);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  int count(const std::string& line) {
    std::lock_guard lk(mu);
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
};

bool spin_until(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void copy_exe(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  ::chmod(to.c_str(), 0755);
}

struct Reply {
  bool done = false;
  nlohmann::json result;
  std::string error;
  CoreCompletion completion() {
    return [this](const nlohmann::json& r, const std::string& e) {
      EXPECT_FALSE(done) << "completion called twice";
      EXPECT_EQ(QThread::currentThread(), qApp->thread());
      done = true;
      result = r;
      error = e;
    };
  }
};

class CoreClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RAVU_REQUIRE_ROOT();
    ::setenv("APPDATA", (dir.path() + "/appdata").c_str(), 1);
    ::setenv("FAKE_CORE_JOURNAL", journal().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("FAKE_CORE_MODE");
  }
  std::string journal() const { return dir.path() + "/journal"; }
  void use_real_core() { copy_exe(std::string(RAVU_BIN_DIR) + "/ravucore", dir.file("ravucore")); }
  void use_fake_core(const char* mode) {
    ::setenv("FAKE_CORE_MODE", mode, 1);
    copy_exe(std::string(RAVU_TEST_DATA_DIR) + "/fake_core.py", dir.file("ravucore"));
  }
  std::unique_ptr<CoreClient> make_client() {
    auto c = std::make_unique<CoreClient>(host, qt_ui_poster(), log.writer(), dir.path());
    CoreClient::Timing t;
    t.first_backoff = std::chrono::milliseconds(100);
    t.max_backoff = std::chrono::milliseconds(400);
    t.shutdown_wait = std::chrono::milliseconds(500);
    c->set_timing(t);
    return c;
  }

  TempDir dir;
  FakeHost host;
  LogSink log;
};

TEST(CoreRequestLine, ExactBytes) {
  EXPECT_EQ(core_request_line(1, "traffic", nullptr), R"({"id":1,"method":"traffic"})");
  EXPECT_EQ(core_request_line(7, "geo_update", {{"services", {"a"}}}),
            R"({"id":7,"method":"geo_update","params":{"services":["a"]}})");
}

TEST(CoreRequestLine, DecodesOutputLines) {
  bool not_json = false;
  for (std::string bad : {std::string("nope"), std::string("{\"id\":1} x"), std::string("{\"id\":1e999}"),
                          std::string(200, '[') + std::string(200, ']')}) {
    EXPECT_FALSE(decode_core_line(bad, &not_json)) << bad;
    EXPECT_TRUE(not_json) << bad;
  }
  auto st = decode_core_line(R"({"event":"state","state":5})", &not_json);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->kind, CoreMessage::Kind::State);
  EXPECT_EQ(st->state, "");
  EXPECT_FALSE(decode_core_line(R"({"event":"other"})", &not_json));
  for (const char* line : {R"({"id":-3,"result":1})", R"({"id":1.5})", R"([1])", R"({"event":1,"id":4})"}) {
    auto m = decode_core_line(line, &not_json);
    ASSERT_TRUE(m) << line;
    EXPECT_EQ(m->kind, CoreMessage::Kind::Response);
    EXPECT_EQ(m->id, std::string(line).find("\"id\":4") != std::string::npos ? 4u : 0u) << line;
  }
  auto both = decode_core_line(R"({"error":"e","id":2,"result":{"a":1}})", &not_json);
  EXPECT_EQ(both->error, "e");
  EXPECT_EQ(both->result["a"], 1);
}

TEST(GeoServices, CatalogueNamesGiveTheirRuleSetsOnce) {
  // The key in capitals brings both sets, the alias only one already there,
  // the key again nothing, and a domain or the preset never names a service.
  EXPECT_EQ(geo_services_for_sites({"YouTube", "bard", "youtube", "example.com", "preset:all_ru"}),
            (std::vector<std::string>{"youtube", "google"}));
  EXPECT_TRUE(geo_services_for_sites({"x.org", "1.2.3.4", "youtube.com"}).empty());
}

TEST_F(CoreClientTest, RequestsBeforeStartFailLater) {
  use_real_core();
  auto client = make_client();
  Reply r;
  client->send_core_request("traffic", nullptr, r.completion());
  EXPECT_FALSE(r.done) << "completion must not run inside the sending call";
  ASSERT_TRUE(spin_until([&] { return r.done; }));
  EXPECT_EQ(r.error, "ядро не запущено");
  EXPECT_TRUE(r.result.is_null());
}

TEST_F(CoreClientTest, MissingCoreIsLogged) {
  auto client = make_client();
  EXPECT_FALSE(client->start_core_process());
  EXPECT_TRUE(log.has("[ravu] ядро не найдено: " + dir.path() + "/ravucore"));
  EXPECT_EQ(client->generation(), 0u);
}

TEST_F(CoreClientTest, RealCoreAnswersTheDesktopMethods) {
  use_real_core();
  auto client = make_client();
  ASSERT_TRUE(client->start_core_process());
  EXPECT_EQ(client->generation(), 1u);

  Reply traffic, disconnect, geo, apps, running, connect;
  client->send_core_request("traffic", nullptr, traffic.completion());
  client->send_core_request("disconnect", nullptr, disconnect.completion());
  client->send_core_request("geo_update", {{"services", nlohmann::json::array()}}, geo.completion());
  client->send_core_request("scan_apps", nullptr, apps.completion());
  client->send_core_request("scan_running", nullptr, running.completion());
  build_connect_params(*client, "bogus://link", "selected", {{"Fire", "/usr/bin/firefox"}},
                       {"example.com", "preset:all_ru"}, false, connect.completion());
  ASSERT_TRUE(spin_until([&] {
    return traffic.done && disconnect.done && geo.done && apps.done && running.done && connect.done;
  }));
  EXPECT_EQ(traffic.result["ok"], false);
  EXPECT_EQ(disconnect.result, (nlohmann::json{{"ok", true}}));
  EXPECT_EQ(geo.result, (nlohmann::json{{"updated", false}}));
  EXPECT_TRUE(apps.result["apps"].is_array());
  EXPECT_TRUE(running.result["apps"].is_array());
  EXPECT_EQ(connect.result["ok"], false);
  EXPECT_EQ(connect.error, "");
  // The "disconnect" sent beside it may supersede the bring-up.
  EXPECT_TRUE(connect.result.contains("toast_key") || connect.result.value("superseded", false))
      << connect.result;

  client->shutdown_core();
  EXPECT_FALSE(client->running());
  EXPECT_FALSE(log.has("[ravu] ядро не завершилось вовремя — убиваем"));
}

TEST_F(CoreClientTest, GarbageIsDroppedAndEventsArrive) {
  use_fake_core("noisy");
  auto client = make_client();
  ASSERT_TRUE(client->start_core_process());
  Reply r;
  client->send_core_request("traffic", nullptr, r.completion());
  ASSERT_TRUE(spin_until([&] { return r.done; }));
  EXPECT_EQ(r.result.get<std::string>().size(), 4u << 20);
  EXPECT_EQ(log.count("[ravu] неразобранная строка от ядра"), 1);
  EXPECT_EQ(host.states, (std::vector<std::string>{"", "connected"}));
  EXPECT_TRUE(client->connected());
  EXPECT_EQ(host.reconnects, 1);
  ASSERT_TRUE(spin_until([&] { return log.has("[core] last"); }));
  EXPECT_TRUE(log.has("[core] engine said hi"));
  EXPECT_TRUE(log.has("[core] "));
  // The client keeps working after all of it.
  Reply again;
  client->send_core_request("both", nullptr, again.completion());
  ASSERT_TRUE(spin_until([&] { return again.done; }));
  EXPECT_EQ(again.error, "bad");
  EXPECT_EQ(again.result["method"], "both");
}

TEST_F(CoreClientTest, DeathFailsPendingAndRestarts) {
  use_fake_core("die_on_request");
  auto client = make_client();
  ASSERT_TRUE(client->start_core_process());
  pid_t first = client->child_pid();
  Reply a, b;
  client->send_core_request("scan_apps", nullptr, a.completion());
  client->send_core_request("traffic", nullptr, b.completion());
  ASSERT_TRUE(spin_until([&] { return a.done && b.done; }));
  EXPECT_EQ(a.error, "ядро остановлено");
  EXPECT_EQ(b.error, "ядро остановлено");
  EXPECT_TRUE(log.has("[ravu] процесс ядра завершился"));
  ASSERT_FALSE(host.states.empty());
  EXPECT_EQ(host.states.back(), "disconnected");
  EXPECT_EQ(client->generation(), 2u);
  EXPECT_TRUE(client->running());
  // The first core was reaped, not left as a zombie.
  ASSERT_TRUE(spin_until([&] { return ::kill(first, 0) != 0; }, 3000));

  // Ids go on from where they were.
  ::setenv("FAKE_CORE_MODE", "echo", 1);
  client->shutdown_core();
  auto lines = ravu::test::read_file(journal());
  EXPECT_NE(lines.find(R"({"id":1,"method":"scan_apps"})"), std::string::npos);
}

TEST_F(CoreClientTest, QuickExitsBackOff) {
  use_fake_core("exit_now");
  auto client = make_client();
  ASSERT_TRUE(client->start_core_process());
  ASSERT_TRUE(spin_until([&] { return host.delayed.size() >= 3; }, 8000));
  EXPECT_EQ(host.delayed[0], std::chrono::milliseconds(100));
  EXPECT_EQ(host.delayed[1], std::chrono::milliseconds(200));
  EXPECT_EQ(host.delayed[2], std::chrono::milliseconds(400));
  client->shutdown_core();
  auto started = client->generation();
  spin_until([] { return false; }, 600);
  EXPECT_EQ(client->generation(), started) << "no restart after shutdown";
}

TEST_F(CoreClientTest, ShutdownWritesFixedLineAndKillsAStubbornCore) {
  use_fake_core("ignore_shutdown");
  auto client = make_client();
  ASSERT_TRUE(client->start_core_process());
  Reply r;
  client->send_core_request("ping", nullptr, r.completion());
  ASSERT_TRUE(spin_until([&] { return r.done; }));
  QElapsedTimer t;
  t.start();
  client->shutdown_core();
  EXPECT_GE(t.elapsed(), 450);
  EXPECT_TRUE(log.has("[ravu] ядро не завершилось вовремя — убиваем"));
  auto lines = ravu::test::read_file(journal());
  EXPECT_NE(lines.find("{\"id\":0,\"method\":\"shutdown\"}\n"), std::string::npos);
  client->shutdown_core();  // once only
  EXPECT_EQ(log.count("[ravu] ядро не завершилось вовремя — убиваем"), 1);
  spin_until([] { return false; }, 200);
  EXPECT_EQ(client->generation(), 1u) << "the end after shutdown starts nothing";
}

TEST_F(CoreClientTest, OlderCoresLinesAreDropped) {
  use_fake_core("silent");
  auto client = make_client();
  ASSERT_TRUE(client->start_core_process());
  pid_t first = client->child_pid();
  Reply r;
  client->send_core_request("traffic", nullptr, r.completion());
  ::kill(first, SIGKILL);
  ASSERT_TRUE(spin_until([&] { return r.done; }));
  EXPECT_EQ(r.error, "ядро остановлено");
  EXPECT_EQ(client->generation(), 2u);
  client->shutdown_core();
}

}  // namespace

int main(int argc, char** argv) {
  // Every core these tests start lives in this private network namespace.
  if (::geteuid() == 0 && !ravu::test::enter_private_netns().empty()) return 2;
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
