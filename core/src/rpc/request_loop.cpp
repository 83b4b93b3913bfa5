#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <thread>
#include <utility>

#include <malloc.h>
#include <unistd.h>

#include "channel.h"
#include "log.h"
#include "ravu/json_write.h"
#include "ravu/unicode.h"
#include "rpc/context.h"
#include "rpc/dispatcher.h"
#include "rpc/protocol.h"
#include "rpc/request_workers.h"
#include "sys/threads.h"

namespace ravu::core {
namespace {

constexpr auto kTrimInterval = std::chrono::seconds(60);
constexpr auto kTeardownLimit = std::chrono::seconds(5);

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader has gone; nothing to do about it
    done += static_cast<size_t>(n);
  }
}

void run_memory_housekeeping(std::shared_ptr<CoreContext> ctx) {
  std::unique_lock lk(ctx->trim_lock);
  for (;;) {
    auto status = ctx->trim_wake.wait_for(lk, kTrimInterval);
    if (status != std::cv_status::timeout || ctx->shutting_down.load()) return;
    ::malloc_trim(0);
  }
}

}  // namespace

void run_request_worker(const std::shared_ptr<CoreContext>& ctx, const Request& req,
                        const DispatchFn& dispatch) {
  const std::string method = req.method;
  try {
    std::optional<nlohmann::json> result = dispatch(ctx, req);
    if (result) send_reply(*ctx, req.id, *result, "");
  } catch (...) {
    write_log_line("[rpc] паника в " + method);
    send_reply(*ctx, req.id, nullptr, "внутренняя ошибка ядра в " + method);
  }
}

void write_stdout_line(CoreContext& ctx, const nlohmann::json& value) {
  std::string buffer;
  buffer.reserve(128);
  try {
    buffer = json::dump_compact(value);
  } catch (const std::exception&) {
    write_log_line("[rpc] не сериализуется ответ");
    return;
  }
  buffer.push_back('\n');
  std::lock_guard guard(ctx.output_lock);
  write_all(ctx.output_fd, buffer);
}

void send_reply(CoreContext& ctx, std::uint64_t id, const nlohmann::json& result,
                const std::string& error) {
  write_stdout_line(ctx, make_reply(id, result, error));
}

void shutdown_service(const std::shared_ptr<CoreContext>& ctx) {
  // The first caller runs the body and ends the process; any other caller
  // blocks here until that happens.
  std::call_once(ctx->shutdown_once, [&] {
    ctx->shutting_down.store(true);
    {
      std::lock_guard lk(ctx->trim_lock);
    }
    ctx->trim_wake.notify_all();
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::shared_ptr<ServiceState> service = ctx->service;
    auto deadline = std::chrono::steady_clock::now() + kTeardownLimit;
    set_teardown_deadline(*service, deadline);
    start_thread_or_exit([service, done] {
      try {
        // Nothing queued after the teardown may start an engine again.
        vpn_control(service, kFinalTicket, VpnCommandCode::Stop, "", RoutingPlan{});
      } catch (...) {
        return;  // no signal: the promise breaks and the wait below says so
      }
      done->set_value();
    });
    bool signalled = finished.wait_until(deadline) == std::future_status::ready;
    if (signalled) {
      try {
        finished.get();
      } catch (const std::future_error&) {
        signalled = false;
      }
    }
    if (!signalled) {
      log_core();
      // The stuck command may hold an engine that would outlive the core.
      kill_remaining_engines(*service);
    }
    // Requests read before the end of input still get their replies, within
    // the same limit.
    while (ctx->active_workers.load() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::fflush(stdout);
    // No static destructors while detached threads may still run.
    _exit(0);
  });
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int run_request_loop() {
  ::mallopt(M_ARENA_MAX, 2);
  ::signal(SIGPIPE, SIG_IGN);

  // Lives until the process ends: detached threads hold on to it.
  auto* events = new Channel<nlohmann::json>;
  auto ctx = std::make_shared<CoreContext>();
  ctx->service = make_service_state(
      [events](std::uint8_t code, const std::string& msg) {
        events->send(make_state_event(code, unicode::to_valid_utf8(msg)));
      },
      [events] { events->send(nlohmann::json{{"event", "need_restart"}}); });
  ctx->apps = make_apps_cache();
  auto* keep_alive = new std::shared_ptr<CoreContext>(ctx);
  (void)keep_alive;

  start_thread_or_exit([events, ctx] {
    while (auto event = events->receive()) write_stdout_line(*ctx, *event);
  });
  start_thread_or_exit([ctx] { run_memory_housekeeping(ctx); });

  RequestWorkers(ctx, dispatch_request, 0).serve();
}

}  // namespace ravu::core
