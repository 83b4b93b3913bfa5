#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "apps/apps_cache.h"
#include "datadir.h"
#include "rpc/dispatcher.h"
#include "rpc/protocol.h"
#include "rpc/request_workers.h"
#include "sys/threads.h"
#include "scoped_environment.h"
#include "seccomp_filter.h"
#include "temp_dir.h"
#include "thread_stack.h"
#include "vpn/local_proxy.h"

using namespace ravu::core;

namespace {

using ravu::test::ScopedEnv;

TEST(DataDir, FromEnvironment) {
  struct Case {
    const char* appdata;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/data", "/home/u", "/data/Ravu Connect"},
      {"/data/", nullptr, "/data/Ravu Connect"},
      {"", "/home/u", "/home/u/.config/Ravu Connect"},
      {nullptr, "/home/u/", "/home/u/.config/Ravu Connect"},
      {nullptr, nullptr, "./.config/Ravu Connect"},
      {nullptr, "", "./.config/Ravu Connect"},
  };
  for (const auto& c : cases) {
    ScopedEnv env({{"APPDATA", c.appdata}, {"HOME", c.home}});
    EXPECT_EQ(config_dir(), c.expected);
  }
}

TEST(DataDir, PathSplitting) {
  EXPECT_EQ(path_parent("app"), ".");
  EXPECT_EQ(path_parent("/app"), "/");
  EXPECT_EQ(path_parent("\\app"), "\\");
  EXPECT_EQ(path_parent("C:\\Apps\\x.exe"), "C:\\Apps");
  EXPECT_EQ(path_parent("a//b"), "a/");
  EXPECT_EQ(path_parent("/usr/bin/"), "/usr/bin");
  EXPECT_EQ(path_file_name("C:\\Apps\\x.exe"), "x.exe");
  EXPECT_EQ(path_file_name("/usr/bin/"), "");
  EXPECT_EQ(path_file_name("plain"), "plain");
}

TEST(DataDir, AtomicWriteModesAndFailures) {
  ravu::test::TempDir dir;
  std::string target = dir.file("a/b/vpn_config.json");
  ASSERT_EQ(write_file_via_tmp(target, "one", 0600), "");
  EXPECT_EQ(ravu::test::read_file(target), "one");
  EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));

  // An older, wider file and a stale wide temporary file both end up 0600.
  ::chmod(target.c_str(), 0644);
  dir.write("a/b/vpn_config.json.tmp", "stale", 0666);
  ASSERT_EQ(write_file_via_tmp(target, "two", 0600), "");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ravu::test::read_file(target), "two");

  // A directory in the way: the rename fails, the temporary file goes.
  std::filesystem::create_directories(dir.file("busy"));
  std::string err = write_file_via_tmp(dir.file("busy"), "x", 0644);
  EXPECT_NE(err, "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("busy.tmp")));
  // A file where a directory should be: the error of the directory that
  // could not be made.
  dir.write("plain", "x", 0644);
  EXPECT_EQ(write_file_via_tmp(dir.file("plain/geo/geoip-ru.srs"), "x", 0644),
            "Not a directory (os error 20)");
  EXPECT_EQ(write_file_via_tmp(dir.file("plain"), "y", 0644), "");
  EXPECT_EQ(write_file_via_tmp(std::string("a\0b", 3), "x", 0644),
            "file name contained an unexpected NUL byte");
}

TEST(LocalProxy, Table) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    std::optional<std::string> expected;
  } cases[] = {
      {{{"https_proxy", "http://user:pw@127.0.0.1:3128/path"}}, "127.0.0.1:3128"},
      {{{"all_proxy", "socks5://LOCALHOST:1080"}}, "LOCALHOST:1080"},
      {{{"HTTP_PROXY", "http://[::1]:8080"}}, "[::1]:8080"},
      {{{"http_proxy", "127.0.0.1"}}, "127.0.0.1"},
      {{{"http_proxy", "127.9.9.9:1"}}, "127.9.9.9:1"},
      {{{"http_proxy", "::1"}}, std::nullopt},
      {{{"https_proxy", "http://proxy.example.invalid:3128"}, {"http_proxy", "localhost:8118"}},
       "localhost:8118"},
      {{{"http_proxy", "0.0.0.0:3128"}}, std::nullopt},
      {{{"http_proxy", "localhost.example:1"}}, std::nullopt},
      {{{"http_proxy", ""}}, std::nullopt},
      {{{"http_proxy", "  http://127.0.0.1:3128  "}}, "127.0.0.1:3128"},
      {{}, std::nullopt},
  };
  const char* all[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const auto& c : cases) {
    std::vector<std::pair<const char*, const char*>> vars;
    for (const char* name : all) {
      const char* value = nullptr;
      for (auto [k, v] : c.env)
        if (std::string(k) == name) value = v;
      vars.emplace_back(name, value);
    }
    ScopedEnv env(vars);
    EXPECT_EQ(detect_local_proxy(), c.expected) << (c.env.empty() ? "" : c.env[0].second);
  }
}

TEST(Dispatcher, ConnectParamsAndRoutingChoice) {
  auto arr = read_connect_params("[\"vless://x\",\"selected\"]");
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(arr.value->link, "vless://x");
  EXPECT_EQ(routing_choice_from(*arr.value).mode, "selected");

  EXPECT_EQ(read_connect_params("[\"a\",\"b\",[],[],false,1]").error,
            "invalid length 6, expected fewer elements in array");
  EXPECT_EQ(read_connect_params("{\"apps\":[{\"name\":1}]}").error,
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_connect_params("{\"reload\":null}").error,
            "invalid type: null, expected a boolean");

  auto p = read_connect_params(
      "{\"mode\":\"Selected\",\"sites\":[\"preset:all_ru\",\"a.ru\",\"preset:all_ru\",\"PRESET:ALL_RU\"],"
      "\"apps\":[[\"Fire\",\"/usr/bin/firefox\"]]}");
  ASSERT_TRUE(p.ok());
  RoutingChoice c = routing_choice_from(*p.value);
  EXPECT_EQ(c.mode, "everywhere");
  EXPECT_EQ(c.sites, (std::vector<std::string>{"a.ru", "PRESET:ALL_RU"}));
  EXPECT_TRUE(c.ru_preset_everywhere);
  EXPECT_FALSE(c.ru_preset_selected);
  ASSERT_EQ(c.apps.size(), 1u);
  EXPECT_EQ(c.apps[0].exe_path, "/usr/bin/firefox");
}

TEST(Dispatcher, ToastKeys) {
  struct Case {
    const char* stage;
    const char* message;
    bool appimage;
    const char* key;
  } cases[] = {
      {"", "open /dev/net/tun: Operation NOT permitted", true, "err_no_permission_appimage"},
      {"", "operation not permitted", false, "err_no_permission"},
      {"", "permission denied; already exists", false, "err_no_permission"},
      {"config", "permission denied", false, "err_no_permission"},
      {"", "device already exists", false, "err_adapter_busy"},
      {"config", "bad rule", false, "err_bad_config"},
      {"Config", "bad rule", false, "err_tunnel_failed"},
      {"spawn", "not found", false, "err_tunnel_failed"},
      {"", "ссылка", false, "err_tunnel_failed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(toast_key_for({c.stage, c.message}, c.appimage), c.key) << c.message;
}

TEST(Protocol, Replies) {
  EXPECT_EQ(make_reply(3, {{"ok", true}}, "x").dump(), "{\"error\":\"x\",\"id\":3}");
  EXPECT_EQ(make_reply(3, nullptr, "").dump(), "{\"id\":3}");
  EXPECT_EQ(make_state_event(2, "ок").dump(false ? 1 : -1, ' ', false),
            "{\"event\":\"state\",\"msg\":\"ок\",\"state\":\"connected\"}");
}

}  // namespace

namespace {

TEST(RequestWorker, FaultBecomesErrorReply) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto ctx = std::make_shared<CoreContext>();
  ctx->output_fd = fds[1];
  Request req;
  req.id = 42;
  req.method = "traffic";
  run_request_worker(ctx, req, [](const std::shared_ptr<CoreContext>&, const Request&)
                                   -> std::optional<nlohmann::json> { throw std::runtime_error("boom"); });
  req.id = 43;
  req.method = "ping";
  run_request_worker(ctx, req, [](const std::shared_ptr<CoreContext>&, const Request&) {
    return std::optional<nlohmann::json>(nlohmann::json{{"ok", true}});
  });
  ::close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(out,
            "{\"error\":\"внутренняя ошибка ядра в traffic\",\"id\":42}\n"
            "{\"id\":43,\"result\":{\"ok\":true}}\n");
}

// From here on no thread can be made: clone3 is missing and clone refuses
// new threads (processes may still be forked).
void refuse_new_threads(bool all_threads = false) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  ravu::test::install_seccomp_filter(filter, all_threads);
}

TEST(ThreadStart, PrewarmWithoutAThreadEndsTheCore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto cache = make_apps_cache();
  EXPECT_EXIT(
      {
        refuse_new_threads();
        method_prewarm_apps(cache);
        _exit(0);  // the answer must not go out as if the scan had started
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// Requests that each block until `expected` of them have started at the
// same time; the reply says whether they all met.
struct Meeting {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  int expected = 0;
  std::set<std::size_t> stacks;

  DispatchFn dispatch() {
    return [this](const std::shared_ptr<CoreContext>&, const Request&) -> std::optional<nlohmann::json> {
      std::unique_lock lk(mu);
      ++started;
      stacks.insert(ravu::test::own_stack_size());
      cv.notify_all();
      bool met = cv.wait_for(lk, 10s, [this] { return started >= expected; });
      return nlohmann::json{{"met", met}};
    };
  }
};

// Replies written to a pipe, read back line by line.
struct ReplyPipe {
  int fds[2] = {-1, -1};
  std::string pending;
  ReplyPipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~ReplyPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  std::string line() {
    for (;;) {
      auto end = pending.find('\n');
      if (end != std::string::npos) {
        std::string l = pending.substr(0, end);
        pending.erase(0, end + 1);
        return l;
      }
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 20000) != 1) return "<no reply in time>";
      char buf[4096];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) return "<closed>";
      pending.append(buf, static_cast<size_t>(n));
    }
  }
};

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string line(std::uint64_t id, const char* method = "ping") {
  return "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\"}\n";
}

// A serving pool fed through a pipe, its replies read from another. The
// input stays open: its end would shut the process down. Made with `serve`
// and kept for the rest of the process, as its threads use it.
struct Served {
  ReplyPipe out;
  int in[2] = {-1, -1};
  std::shared_ptr<CoreContext> ctx = std::make_shared<CoreContext>();
  std::unique_ptr<RequestWorkers> workers;

  Served(DispatchFn dispatch, WorkerLimits limits, int output_fd = -1) {
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ctx->output_fd = output_fd >= 0 ? output_fd : out.fds[1];
    workers = std::make_unique<RequestWorkers>(ctx, std::move(dispatch), in[0], limits);
    // On a core thread's stack, as the core's own main thread could be.
    EXPECT_TRUE(ravu::start_detached_thread([w = workers.get()] { w->serve(); }, kCoreThreadStack));
  }
  // The serving threads keep the pool; the descriptors stay open for them.
  void send(const std::string& lines) {
    EXPECT_EQ(::write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  }
  bool settled() {
    return wait_until([&] { return ctx->active_workers.load() == 0; });
  }
};

Served* serve(DispatchFn dispatch, WorkerLimits limits, int output_fd = -1) {
  static auto* kept = new std::vector<Served*>;
  kept->push_back(new Served(std::move(dispatch), limits, output_fd));
  return kept->back();
}

TEST(RequestWorkers, EveryRequestRunsAtOnceOnReusedThreads) {
  constexpr int kRequests = 24;
  Meeting meeting;
  meeting.expected = kRequests;
  auto* served = serve(meeting.dispatch(), {.idle_kept = kRequests, .idle_limit = 60s});

  for (int wave = 0; wave < 2; ++wave) {
    {
      std::lock_guard lk(meeting.mu);
      meeting.started = 0;
    }
    std::string burst;
    for (int i = 1; i <= kRequests; ++i) burst += line(static_cast<std::uint64_t>(100 * wave + i));
    served->send(burst);  // one write: every line is read at once
    std::set<std::string> replies;
    for (int i = 1; i <= kRequests; ++i) replies.insert(served->out.line());
    for (int i = 1; i <= kRequests; ++i)
      EXPECT_TRUE(replies.count("{\"id\":" + std::to_string(100 * wave + i) + ",\"result\":{\"met\":true}}"))
          << "wave " << wave << " request " << i;
    ASSERT_TRUE(served->settled());
    // One thread per request at once, one more reading; the second wave
    // finds the first wave's threads idle and starts none.
    EXPECT_EQ(served->workers->thread_count(), static_cast<std::size_t>(kRequests + 1)) << "wave " << wave;
  }
  EXPECT_EQ(meeting.stacks, std::set<std::size_t>{2u << 20});
}

TEST(RequestWorkers, IdleWorkersAboveTheKeptFewEnd) {
  Meeting meeting;
  meeting.expected = 6;
  auto* served = serve(meeting.dispatch(), {.idle_kept = 2, .idle_limit = 20ms});
  std::string burst;
  for (int i = 1; i <= 6; ++i) burst += line(static_cast<std::uint64_t>(i));
  served->send(burst);
  for (int i = 1; i <= 6; ++i) EXPECT_NE(served->out.line().find("\"met\":true"), std::string::npos);
  // Two idle ones kept, and the one reading.
  EXPECT_TRUE(wait_until([&] { return served->workers->thread_count() == 3; }))
      << served->workers->thread_count();

  // The kept workers serve the next two requests at once.
  {
    std::lock_guard lk(meeting.mu);
    meeting.started = 0;
    meeting.expected = 2;
  }
  served->send(line(7) + line(8));
  EXPECT_NE(served->out.line().find("\"met\":true"), std::string::npos);
  EXPECT_NE(served->out.line().find("\"met\":true"), std::string::npos);
  EXPECT_LE(served->workers->thread_count(), 3u);
}

TEST(RequestWorkers, WithoutNewThreadsIdleWorkersStillAnswerAndABusyPoolEndsTheCore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::atomic<bool> blocked{false};
        auto* served = serve(
            [](const std::shared_ptr<CoreContext>&, const Request& r) -> std::optional<nlohmann::json> {
              if (r.method == "block") {
                blocked.store(true);
                for (;;) std::this_thread::sleep_for(1h);
              }
              return nlohmann::json{{"ok", true}};
            },
            {});
        // Answered, and its worker idle again.
        auto answered = [&] { return served->out.line().find("\"ok\":true") != std::string::npos && served->settled(); };
        served->send(line(1));
        if (!answered() || served->workers->thread_count() != 2) _exit(3);
        refuse_new_threads(true);
        served->send(line(2));
        if (!answered()) _exit(4);
        std::fprintf(stderr, "answered without a new thread\n");
        served->send(line(3, "block"));
        if (!wait_until([&] { return blocked.load(); })) _exit(5);
        served->send(line(4));  // every worker is busy and none can start
        std::this_thread::sleep_for(20s);
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "answered without a new thread");
}

TEST(RequestWorkers, ShutdownWaitsForRunningRequests) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto* served = serve(
            [](const std::shared_ptr<CoreContext>& c, const Request&) -> std::optional<nlohmann::json> {
              // Still busy well after the shutdown has begun.
              while (!c->shutting_down.load()) std::this_thread::sleep_for(1ms);
              std::this_thread::sleep_for(300ms);
              return nlohmann::json{{"late", true}};
            },
            {}, 2);
        served->ctx->service = make_service_state([](std::uint8_t, const std::string&) {}, [] {});
        served->send(line(9));
        if (!wait_until([&] { return served->ctx->active_workers.load() == 1; })) _exit(3);
        shutdown_service(served->ctx);
      },
      ::testing::ExitedWithCode(0), "\\{\"id\":9,\"result\":\\{\"late\":true\\}\\}");
}

TEST(RequestWorkers, EndOfInputShutsDownAfterTheRepliesOfRequestsRead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto* served = serve(
            [](const std::shared_ptr<CoreContext>&, const Request& r) -> std::optional<nlohmann::json> {
              if (r.id == 1) std::this_thread::sleep_for(300ms);
              return nlohmann::json{{"n", r.id}};
            },
            {}, 2);
        served->ctx->service = make_service_state([](std::uint8_t, const std::string&) {}, [] {});
        served->send(line(1) + line(2));
        ::close(served->in[1]);
        std::this_thread::sleep_for(20s);
        _exit(3);
      },
      ::testing::ExitedWithCode(0), "\\{\"id\":2,\"result\":\\{\"n\":2\\}\\}\n(.|\n)*\\{\"id\":1,\"result\":\\{\"n\":1\\}\\}");
}

}  // namespace
