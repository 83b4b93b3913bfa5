// The tunnel through the real core and the stand-in engine.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "seccomp_filter.h"
#include "temp_dir.h"

namespace ravu::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kConnecting = "⏳ Подготовка сетевой среды [Sing-box]...";
const std::string kConnected = "✅ Новый туннель [Sing-box] успешно поднят.";
const std::string kRestored = "✅ Настройки сети успешно восстановлены.";
const std::string kNoReport = "движок завершился, не отчитавшись о результате";
const std::string kPermission = "нет прав на создание VPN-туннеля (CAP_NET_ADMIN)";

json state_event(const std::string& state, const std::string& msg) {
  return {{"event", "state"}, {"msg", msg}, {"state", state}};
}

std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

std::size_t engine_starts(const TunnelCore& core) { return core.journal_values("start ").size(); }

TEST(Tunnel, ConnectThenDisconnect) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.env = {{"STANDIN_STDERR", "wide\u3000\t\r\n\n  lead \u00a0\n"}}});
  json r = core.call("connect", connect_params());
  EXPECT_EQ(r["result"], (json{{"foreign_proxy", ""}, {"ok", true}}));
  EXPECT_EQ(core.next_event(), state_event("connecting", kConnecting));
  EXPECT_EQ(core.next_event(), state_event("connected", kConnected));
  EXPECT_EQ(core.call("is_connected")["result"], (json{{"connected", true}}));

  // The engine's command line and configuration.
  EXPECT_EQ(core.journal_values("start "), std::vector<std::string>{core.config_path()});
  EXPECT_EQ(core.journal_values("argc "), std::vector<std::string>{"2"});
  EXPECT_EQ(core.journal_values("controller "), std::vector<std::string>{"127.0.0.1:9787"});
  auto secrets = core.journal_values("secret ");
  ASSERT_EQ(secrets.size(), 1u);
  EXPECT_TRUE(std::regex_match(secrets[0], std::regex("[0-9a-f]{64}"))) << secrets[0];
  struct stat st{};
  ASSERT_EQ(::stat(core.config_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(core.wait_stderr("[engine] standin: started"));
  // Trailing white space goes, Unicode spaces included; empty lines stay.
  EXPECT_TRUE(core.wait_stderr("[engine] wide\n"));
  EXPECT_NE(core.stderr_text().find(" [engine] \n"), std::string::npos);
  EXPECT_NE(core.stderr_text().find("[engine]   lead\n"), std::string::npos);

  // A normal stop ends at the engine's end of input, not after the 5 s limit.
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(core.call("disconnect")["result"], (json{{"ok", true}}));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(core.next_event(), state_event("disconnected", kRestored));
  EXPECT_EQ(count(core.journal(), "eof"), 1u);
  EXPECT_EQ(count(core.journal(), "exit 0"), 1u);
  EXPECT_EQ(core.call("is_connected")["result"], (json{{"connected", false}}));
  EXPECT_NE(core.stderr_text().find("[vpn] ⏳ Полная остановка VPN и очистка системных маршрутов..."),
            std::string::npos);
  EXPECT_EQ(core.stderr_text().find("убиваем"), std::string::npos);
}

TEST(Tunnel, DisconnectWithoutEngineStillRestores) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core;
  EXPECT_EQ(core.call("disconnect")["result"], (json{{"ok", true}}));
  EXPECT_EQ(core.next_event(), state_event("disconnected", kRestored));
  EXPECT_EQ(engine_starts(core), 0u);
}

TEST(Tunnel, SecondConnectStopsTheFirstEngine) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core;
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  ASSERT_EQ(core.call("traffic")["result"]["ok"], true);
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  // Nothing of the first run, nor anything the core inherited, leaks into
  // the second engine.
  auto fds = core.journal_values("fds ");
  ASSERT_EQ(fds.size(), 2u);
  EXPECT_EQ(fds[0], fds[1]);
  EXPECT_EQ(fds[0], "0 1 2");
  auto journal = core.journal();
  auto second_start = std::find(journal.begin() + 1, journal.end(), "start " + core.config_path());
  ASSERT_NE(second_start, journal.end());
  // The first engine saw its end of input before the second one started.
  EXPECT_NE(std::find(journal.begin(), second_start, "exit 0"), second_start);
  auto secrets = core.journal_values("secret ");
  ASSERT_EQ(secrets.size(), 2u);
  EXPECT_NE(secrets[0], secrets[1]);
}

TEST(Tunnel, TrafficFromTheEngine) {
  RAVU_REQUIRE_ROOT();
  // A proxy from the environment would refuse: the control API must not use it.
  const std::string dead_proxy = "http://127.0.0.1:1";
  TunnelCore core({.env = {{"STANDIN_UP", "123456789012"},
                           {"STANDIN_DOWN", "-5"},
                           {"http_proxy", dead_proxy},
                           {"HTTP_PROXY", dead_proxy},
                           {"all_proxy", dead_proxy},
                           {"ALL_PROXY", dead_proxy}}});
  const json failure = {{"down", 0}, {"ok", false}, {"up", 0}};
  EXPECT_EQ(core.call("traffic")["result"], failure);
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  EXPECT_EQ(core.call("traffic")["result"], (json{{"down", -5}, {"ok", true}, {"up", 123456789012}}));
  EXPECT_EQ(core.journal_values("api "), std::vector<std::string>{"GET /connections auth=ok"});
  core.call("disconnect");
  EXPECT_EQ(core.call("traffic")["result"], failure);
}

TEST(Tunnel, TrafficBodyThatDoesNotFitFails) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.env = {{"STANDIN_API_BODY", R"({"uploadTotal":1.5,"downloadTotal":2})"}}});
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  EXPECT_EQ(core.call("traffic")["result"], (json{{"down", 0}, {"ok", false}, {"up", 0}}));
}

TEST(Tunnel, HangingControlApiFailsAfterFourSecondsForEveryCaller) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.env = {{"STANDIN_API_DELAY_MS", "6000"}}});
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  auto before = std::chrono::steady_clock::now();
  auto first = core.send("traffic");
  auto second = core.send("traffic");
  // The hanging requests hold no lock the other methods need.
  EXPECT_EQ(core.call("is_connected", nullptr, 1s)["result"], (json{{"connected", true}}));
  const json failure = {{"down", 0}, {"ok", false}, {"up", 0}};
  EXPECT_EQ(core.reply(first)["result"], failure);
  EXPECT_EQ(core.reply(second)["result"], failure);
  // Each call has its own 4 s, also when they overlap.
  auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 3800ms);
  EXPECT_LT(took, 5500ms);
}

TEST(Tunnel, BusyPreferredPortGivesAnotherPort) {
  RAVU_REQUIRE_ROOT();
  // The core inherits a listener on 127.0.0.1:9787 in its own namespace.
  TunnelCore core({.in_child = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(9787);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 1) != 0)
      _exit(120);
  }});
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  auto controllers = core.journal_values("controller 127.0.0.1:");
  ASSERT_EQ(controllers.size(), 1u);
  EXPECT_NE(controllers[0], "9787");
  EXPECT_GT(std::stoi(controllers[0]), 0);
  // The same port reaches the control API.
  EXPECT_EQ(core.call("traffic")["result"]["ok"], true);
}

TEST(Tunnel, QuickConnectsRunOnlyTheNewest) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.env = {{"STANDIN_START_DELAY_MS", "600"}}});
  auto first = core.send("connect", connect_params());
  // The first engine runs and waits before its report; three more connects
  // pile up meanwhile.
  ASSERT_TRUE(core.wait_journal("behaviour ok"));
  std::vector<std::uint64_t> later;
  for (int i = 0; i < 3; ++i) {
    later.push_back(core.send("connect", connect_params()));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(core.reply(first)["result"], (json{{"foreign_proxy", ""}, {"ok", true}}));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(core.reply(later[i])["result"], (json{{"ok", false}, {"superseded", true}}));
  EXPECT_EQ(core.reply(later[2])["result"], (json{{"foreign_proxy", ""}, {"ok", true}}));
  EXPECT_EQ(engine_starts(core), 2u);
  EXPECT_EQ(core.call("is_connected")["result"]["connected"], true);
}

// Tunnel commands take effect in the order their lines were read, even
// when busy workers reach the queue in another order.
struct OrderCase {
  std::string name;
  std::vector<std::string> commands;  // "connect" or "disconnect", in one write
  bool ends_connected;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class CommandOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CommandOrder, LastLineReadWinsEveryRound) {
  RAVU_REQUIRE_ROOT();
  const auto& c = GetParam();
  TunnelCore core;
  const json superseded = {{"ok", false}, {"superseded", true}};
  const json connected = {{"foreign_proxy", ""}, {"ok", true}};
  for (int round = 0; round < 30; ++round) {
    std::vector<std::pair<std::string, json>> batch(60, {"memstats", nullptr});
    for (const auto& command : c.commands)
      batch.emplace_back(command, command == "connect" ? connect_params() : json(nullptr));
    auto ids = core.send_batch(batch);
    for (std::size_t i = 0; i < 60; ++i) ASSERT_FALSE(core.reply(ids[i]).is_null());
    for (std::size_t i = 0; i < c.commands.size(); ++i) {
      json result = core.reply(ids[60 + i])["result"];
      if (c.commands[i] == "disconnect")
        EXPECT_EQ(result, (json{{"ok", true}})) << "round " << round;
      else if (i + 1 == c.commands.size())
        EXPECT_EQ(result, connected) << "round " << round;
      else
        EXPECT_TRUE(result == superseded || result == connected) << "round " << round << ": " << result;
    }
    ASSERT_EQ(core.call("is_connected")["result"]["connected"], c.ends_connected) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tunnel, CommandOrder,
    ::testing::Values(OrderCase{"ConnectThenDisconnect", {"connect", "disconnect"}, false},
                      OrderCase{"ThreeConnectsThenDisconnect",
                                {"connect", "connect", "connect", "disconnect"}, false},
                      OrderCase{"DisconnectThenConnect", {"disconnect", "connect"}, true}),
    [](const auto& info) { return info.param.name; });

TEST(Tunnel, ConnectOvertakenDuringBringUpIsSuperseded) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.env = {{"STANDIN_START_DELAY_MS", "300"}}});
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  // The second bring-up first stops the running engine; a third connect
  // arrives while it does.
  auto second = core.send("connect", connect_params());
  std::this_thread::sleep_for(5ms);
  auto third = core.send("connect", connect_params());
  json r2 = core.reply(second)["result"];
  json r3 = core.reply(third)["result"];
  EXPECT_EQ(r2, (json{{"ok", false}, {"superseded", true}}));
  EXPECT_EQ(r3, (json{{"foreign_proxy", ""}, {"ok", true}}));
  EXPECT_EQ(engine_starts(core), 2u);
}

TEST(Tunnel, LiveReloadKeepsTheEngine) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core;
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  ASSERT_EQ(core.next_event(), state_event("connecting", kConnecting));
  ASSERT_EQ(core.next_event(), state_event("connected", kConnected));
  EXPECT_EQ(core.call("connect", connect_params(kTestLink, "selected", true))["result"],
            (json{{"foreign_proxy", ""}, {"ok", true}}));
  // No "connecting": the tunnel never went down.
  EXPECT_EQ(core.next_event(), state_event("connected", kConnected));
  const std::string reload_line = json{{"cmd", "reload"}, {"config", core.config_path()}}.dump();
  EXPECT_EQ(core.journal_values("reload "), std::vector<std::string>{reload_line});
  EXPECT_EQ(engine_starts(core), 1u);
  EXPECT_TRUE(core.wait_stderr("[vpn] конфиг заменён на живом туннеле, разрыва не было"));
  // The run's secret and port stay: traffic still reads the same engine.
  EXPECT_EQ(core.call("traffic")["result"]["ok"], true);
}

TEST(Tunnel, FailingReloadFallsBackToBringUp) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.env = {{"STANDIN_RELOADS", "fail"},
                           {"STANDIN_RELOAD_KIND", "config"},
                           {"STANDIN_RELOAD_ERROR", "outbound proxy: bad"}}});
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  core.next_event();
  core.next_event();
  EXPECT_EQ(core.call("connect", connect_params(kTestLink, "everywhere", true))["result"],
            (json{{"foreign_proxy", ""}, {"ok", true}}));
  EXPECT_TRUE(core.wait_stderr(
      "[vpn] замена конфига не удалась (outbound proxy: bad) — поднимаем туннель заново"));
  EXPECT_EQ(core.next_event(), state_event("connecting", kConnecting));
  EXPECT_EQ(core.next_event(), state_event("connected", kConnected));
  EXPECT_EQ(engine_starts(core), 2u);
  EXPECT_EQ(count(core.journal(), "eof"), 1u);
}

TEST(Tunnel, ReloadWithoutEngineIsABringUp) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core;
  EXPECT_EQ(core.call("connect", connect_params(kTestLink, "everywhere", true))["result"]["ok"], true);
  EXPECT_EQ(core.next_event(), state_event("connecting", kConnecting));
  EXPECT_EQ(core.next_event(), state_event("connected", kConnected));
  EXPECT_TRUE(core.journal_values("reload ").empty());
}

TEST(Tunnel, EngineCrashIsNoticed) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.env = {{"STANDIN_CRASH_AFTER_MS", "200"}}});
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  core.next_event();
  core.next_event();
  ASSERT_TRUE(core.wait_journal("crash"));
  auto crashed = std::chrono::steady_clock::now();
  EXPECT_EQ(core.next_event(2s), state_event("disconnected", ""));
  EXPECT_LT(std::chrono::steady_clock::now() - crashed, 1s);
  EXPECT_TRUE(core.wait_stderr("[vpn] 🛑 Активное соединение с VPN разорвано со стороны ядра Sing-box."));
  EXPECT_EQ(core.call("is_connected")["result"]["connected"], false);
  EXPECT_EQ(core.call("traffic")["result"]["ok"], false);
}

TEST(Tunnel, EngineIgnoringEndOfInputIsKilled) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.env = {{"STANDIN_IGNORE_EOF", "1"}}});
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  auto pids = core.journal_values("pid ");
  ASSERT_EQ(pids.size(), 1u);
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(core.call("disconnect")["result"]["ok"], true);
  auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 7s);
  EXPECT_EQ(count(core.journal(), "eof"), 1u);
  EXPECT_NE(core.stderr_text().find("[vpn] движок не завершился за отведённое время — убиваем"),
            std::string::npos);
  EXPECT_NE(::kill(std::stoi(pids[0]), 0), 0);  // killed and reaped
}

TEST(Tunnel, EndOfInputStopsTheTunnelAndTheCore) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core;
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  core.process().close_stdin();
  EXPECT_EQ(core.process().wait_exit(6s), 0);
  EXPECT_EQ(count(core.journal(), "eof"), 1u);
}

bool process_alive(const std::string& pid) { return ::kill(std::stoi(pid), 0) == 0; }

const std::string kKillLine = "[vpn] движок не завершился за отведённое время — убиваем";
const std::string kTeardownLate = "[core] демонтаж туннеля не уложился в 5с — выходим";

// The core's own 5 s limit and the engine's 5 s stop wait are the same
// length: the engine's wait is cut so that the kill still comes first.
TEST(Tunnel, ShutdownKillsAnEngineIgnoringEndOfInput) {
  RAVU_REQUIRE_ROOT();
  for (bool by_method : {false, true}) {
    SCOPED_TRACE(by_method ? "shutdown method" : "end of input");
    TunnelCore core({.env = {{"STANDIN_IGNORE_EOF", "1"}}});
    ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
    auto pids = core.journal_values("pid ");
    ASSERT_EQ(pids.size(), 1u);
    auto before = std::chrono::steady_clock::now();
    if (by_method) {
      EXPECT_EQ(core.call("shutdown")["result"], (json{{"ok", true}}));
    }
    core.process().close_stdin();
    EXPECT_EQ(core.process().wait_exit(8s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_FALSE(process_alive(pids[0]));
    EXPECT_EQ(count(core.journal(), "eof"), 1u);
    EXPECT_NE(core.stderr_text().find(kKillLine), std::string::npos);
    EXPECT_EQ(core.stderr_text().find(kTeardownLate), std::string::npos);
  }
}

TEST(Tunnel, TeardownThatDoesNotFinishEndsTheCoreAtTheLimit) {
  RAVU_REQUIRE_ROOT();
  // The bring-up waits for a report that comes only after the limit.
  TunnelCore core({.env = {{"STANDIN_START_DELAY_MS", "30000"}}});
  auto id = core.send("connect", connect_params());
  ASSERT_TRUE(core.wait_journal("behaviour ok"));
  auto pids = core.journal_values("pid ");
  ASSERT_EQ(pids.size(), 1u);
  auto before = std::chrono::steady_clock::now();
  core.process().close_stdin();
  EXPECT_EQ(core.process().wait_exit(8s), 0);
  auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 6500ms);
  EXPECT_NE(core.stderr_text().find(kTeardownLate), std::string::npos);
  // Not even the engine that was still starting outlives the core.
  EXPECT_FALSE(process_alive(pids[0]));
  EXPECT_TRUE(core.reply(id, 100ms).is_null());
}

// Failures of the engine start: whether the one retry runs and what the
// user is shown.
struct StartFailureCase {
  std::string name;
  std::string starts;  // STANDIN_STARTS
  std::string kind;
  std::string error;
  std::size_t expected_starts;
  std::string retry_log;  // empty: no retry
  std::string toast_key;  // empty: the connect succeeds
  std::string event_msg;
  std::string reply_error;
};

void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }

class StartFailures : public ::testing::TestWithParam<StartFailureCase> {};

const std::string kBusyRetry = "⚠️ TUN-адаптер занят — чистим систему и пробуем ещё раз...";
const std::string kPlainRetry = "⚠️ туннель не поднялся — убираемся и пробуем ещё раз...";

TEST_P(StartFailures, RetryAndReport) {
  RAVU_REQUIRE_ROOT();
  const auto& c = GetParam();
  TunnelCore core({.env = {{"STANDIN_STARTS", c.starts},
                           {"STANDIN_FAIL_KIND", c.kind},
                           {"STANDIN_FAIL_ERROR", c.error}}});
  json r = core.call("connect", connect_params())["result"];
  EXPECT_EQ(engine_starts(core), c.expected_starts);
  EXPECT_EQ(core.next_event(), state_event("connecting", kConnecting));
  if (c.toast_key.empty()) {
    EXPECT_EQ(r, (json{{"foreign_proxy", ""}, {"ok", true}}));
    EXPECT_EQ(core.next_event(), state_event("connected", kConnected));
  } else {
    EXPECT_EQ(r, (json{{"error", c.reply_error}, {"ok", false}, {"toast_key", c.toast_key}}));
    EXPECT_EQ(core.next_event(), state_event("disconnected", c.event_msg));
    EXPECT_EQ(core.call("is_connected")["result"]["connected"], false);
  }
  std::string log = core.stderr_text();
  if (c.retry_log.empty()) {
    EXPECT_EQ(log.find(kBusyRetry), std::string::npos);
    EXPECT_EQ(log.find(kPlainRetry), std::string::npos);
  } else {
    EXPECT_NE(log.find("[vpn] " + c.retry_log), std::string::npos) << log;
  }
  // Every engine that did not come up was stopped again.
  EXPECT_EQ(count(core.journal(), "eof") + count(core.journal(), "exit 3"),
            c.toast_key.empty() ? c.expected_starts - 1 : c.expected_starts);
}

INSTANTIATE_TEST_SUITE_P(
    Tunnel, StartFailures,
    ::testing::Values(
        StartFailureCase{"ConfigRefused", "fail", "config", "unknown field \"x\"", 1, "",
                         "err_bad_config", "❌ ошибка конфигурации: unknown field \"x\"",
                         "unknown field \"x\""},
        StartFailureCase{"Auth", "fail", "auth", "bad uuid", 1, "", "err_tunnel_failed", "❌ bad uuid",
                         "bad uuid"},
        StartFailureCase{"Subscription", "fail", "subscription", "expired", 1, "",
                         "err_tunnel_failed", "❌ expired", "expired"},
        StartFailureCase{"DeviceLimit", "fail", "device_limit", "too many", 1, "",
                         "err_tunnel_failed", "❌ too many", "too many"},
        StartFailureCase{"ConfigTextInMessage", "fail", "x", "Ошибка конфигурации DNS", 1, "",
                         "err_tunnel_failed", "❌ Ошибка конфигурации DNS", "Ошибка конфигурации DNS"},
        StartFailureCase{"AdapterBusyRetried", "fail,ok", "tun",
                         "configure tun interface: file already exists", 2, kBusyRetry, "", "", ""},
        StartFailureCase{"AdapterBusyTwice", "fail", "tun", "Object Already Exists", 2, kBusyRetry,
                         "err_adapter_busy", "❌ Object Already Exists", "Object Already Exists"},
        StartFailureCase{"PlainFailureRetried", "fail", "", "boom", 2, kPlainRetry,
                         "err_tunnel_failed", "❌ boom", "boom"},
        StartFailureCase{"ExitWithoutReport", "exit", "", "", 2, kPlainRetry, "err_tunnel_failed",
                         "❌ " + kNoReport, kNoReport},
        StartFailureCase{"GarbageReport", "garbage,ok", "", "", 2, kPlainRetry, "", "", ""},
        StartFailureCase{"BlankLinesBeforeReport", "blank_ok", "", "", 1, "", "", "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(Tunnel, UnparsableReportIsLogged) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.env = {{"STANDIN_STARTS", "garbage"}}});
  EXPECT_EQ(core.call("connect", connect_params())["result"]["toast_key"], "err_tunnel_failed");
  EXPECT_NE(core.stderr_text().find("[vpn] движок отдал неразборчивый отчёт ("), std::string::npos);
  EXPECT_NE(core.stderr_text().find("): this is not a report"), std::string::npos);
}

TEST(Tunnel, MissingEngine) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.with_engine = false});
  json r = core.call("connect", connect_params())["result"];
  const std::string message = "движок не найден: " + core.engine_path();
  EXPECT_EQ(r, (json{{"error", message}, {"ok", false}, {"toast_key", "err_tunnel_failed"}}));
  core.next_event();
  EXPECT_EQ(core.next_event(), state_event("disconnected", "❌ " + message));
}

TEST(Tunnel, LinkWithoutOutbound) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core;
  json r = core.call("connect", json::object())["result"];
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["toast_key"], "err_tunnel_failed");
  EXPECT_EQ(core.next_event(), state_event("connecting", kConnecting));
  EXPECT_EQ(core.next_event(), state_event("disconnected", "❌ " + r["error"].get<std::string>()));
  EXPECT_EQ(engine_starts(core), 0u);
}

// A secret in a link that does not decode reaches neither the reply, nor
// the state events, nor the log.
TEST(Tunnel, LinkCredentialsStayOutOfEveryText) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core;
  const std::vector<std::string> links = {
      "vless://SECRET%zz@127.0.0.1:8443?security=tls&fp=chrome",
      "vless://SECRET%4@127.0.0.1:8443",
      "hy2://user:SECRET%ff@127.0.0.1:443",
      "hy2://SECRET%e2%82@127.0.0.1:443",
      "naive+https://user:SECRET%zz@127.0.0.1:443",
      "naive+https://SECRET%4:pw@127.0.0.1:443",
      "hy2://pw@127.0.0.1:443?obfs=salamander&obfs-password=SECRET%zz",
      "hysteria://127.0.0.1:443?auth=SECRET%zz&obfsParam=SECRET%4",
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link);
    json r = core.call("connect", connect_params(link));
    ASSERT_FALSE(r.is_null());
    EXPECT_EQ(r.dump().find("SECRET"), std::string::npos) << r.dump();
    for (;;) {
      json event = core.next_event(5s);
      ASSERT_FALSE(event.is_null());
      EXPECT_EQ(event.dump().find("SECRET"), std::string::npos) << event.dump();
      if (event["state"] != "connecting") break;
    }
  }
  core.call("disconnect");
  EXPECT_NE(core.stderr_text().find("escape-последовательность в пароле"), std::string::npos);
  EXPECT_EQ(core.stderr_text().find("SECRET"), std::string::npos) << core.stderr_text();
}

mode_t mode_of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

// Whoever can write beside the engine configuration can replace it.
TEST(Tunnel, DataDirectoryIsPrivateWhateverTheUmask) {
  RAVU_REQUIRE_ROOT();
  for (mode_t mask : {022, 000}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    TunnelCore core({.in_child = [mask] { ::umask(mask); }});
    ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
    const std::string data = core.config_path().substr(0, core.config_path().rfind('/'));
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data.substr(0, data.rfind('/'))), 0700u);  // APPDATA, made by the core too
    EXPECT_EQ(mode_of(core.config_path()), 0600u);
    ASSERT_FALSE(core.call("geo_update", {{"services", {"youtube"}}}, 30s).is_null());
    EXPECT_EQ(mode_of(data + "/geo"), 0700u);
    EXPECT_EQ(core.stderr_text().find("права сужены"), std::string::npos);
  }
}

TEST(Tunnel, OpenDataDirectoryIsNarrowed) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.in_child = [] { ::umask(0); }});
  const std::string data = core.config_path().substr(0, core.config_path().rfind('/'));
  std::filesystem::create_directories(data);
  ::chmod(data.c_str(), 0777);
  ASSERT_EQ(core.call("connect", connect_params())["result"]["ok"], true);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_NE(core.stderr_text().find("[core] каталог данных был открыт на запись другим пользователям — "
                                    "права сужены до 0700: " + data),
            std::string::npos);
}

// Permission failures: no retry, the user is told how to grant the rights.
struct PermissionCase {
  std::string name;
  std::string parent;  // where the core's directory is made
  bool appimage_env;
  bool appimage_hint;
};

void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

class PermissionFailures : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionFailures, HintAndToast) {
  RAVU_REQUIRE_ROOT();
  const auto& c = GetParam();
  std::string parent = c.parent == "build" ? std::string(RAVU_BIN_DIR) + "/../tunnel-fixtures" : c.parent;
  // An installed core must not sit under /tmp, which reads as an unpacked
  // image; a build tree under /tmp puts the fixture in /var/tmp instead.
  if (!c.appimage_hint && parent.starts_with("/tmp/")) parent = "/var/tmp";
  std::vector<std::pair<std::string, std::string>> env = {
      {"STANDIN_STARTS", "fail"},
      {"STANDIN_FAIL_KIND", "tun"},
      {"STANDIN_FAIL_ERROR", "open /dev/net/tun: Operation Not Permitted"}};
  if (c.appimage_env) env.emplace_back("APPIMAGE", "");
  TunnelCore core({.env = env, .parent_dir = parent});
  json r = core.call("connect", connect_params())["result"];
  EXPECT_EQ(r["error"], "open /dev/net/tun: Operation Not Permitted");
  EXPECT_EQ(r["toast_key"], c.appimage_env ? "err_no_permission_appimage" : "err_no_permission");
  EXPECT_EQ(engine_starts(core), 1u);
  core.next_event();
  std::string hint =
      c.appimage_hint
          ? ". Закройте приложение и запустите AppImage заново — при первом запуске он один раз "
            "спросит пароль и выдаст себе права."
          : ". Запустите скрипт установки install.sh ещё раз — права выдаются при установке. Либо выдайте вручную: "
            "sudo setcap cap_net_admin,cap_net_raw+ep " +
                std::filesystem::canonical(core.core_path()).string();
  EXPECT_EQ(core.next_event(), state_event("disconnected", "❌ " + kPermission + hint));
}

INSTANTIATE_TEST_SUITE_P(Tunnel, PermissionFailures,
                         ::testing::Values(PermissionCase{"UnderTmp", "/tmp", false, true},
                                           PermissionCase{"MountedImage", "/tmp/ravu-x/.mount_abc", true,
                                                          true},
                                           PermissionCase{"Installed", "build", false, false},
                                           PermissionCase{"InstalledAppImageEnv", "build", true, false}),
                         [](const auto& info) { return info.param.name; });

// The random source fails: getrandom answers ENOSYS and the kernel's random
// device reads as empty. The bring-up must not go on without a secret.
void deny_getrandom() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  ravu::test::install_seccomp_filter(filter);
}

TEST(Tunnel, NoRandomSourceFailsTheBringUp) {
  RAVU_REQUIRE_ROOT();
  TunnelCore core({.binds = {{"/dev/null", "/dev/urandom"}}, .in_child = deny_getrandom});
  json r = core.call("connect", connect_params())["result"];
  EXPECT_EQ(r, (json{{"error", "не удалось получить случайные данные для секрета управления движком"},
                     {"ok", false},
                     {"toast_key", "err_tunnel_failed"}}));
  core.next_event();
  EXPECT_EQ(core.next_event(), state_event("disconnected", "❌ " + r["error"].get<std::string>()));
  EXPECT_EQ(engine_starts(core), 0u);
  EXPECT_FALSE(std::filesystem::exists(core.config_path()));
}

}  // namespace
}  // namespace ravu::test
