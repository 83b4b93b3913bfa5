#include "rpc/request_workers.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include <sched.h>
#include <unistd.h>

#include "log.h"
#include "ravu/line_reader.h"
#include "ravu/unicode.h"
#include "rpc/protocol.h"
#include "sys/threads.h"

namespace ravu::core {

namespace {
constexpr std::size_t kReadBufferSize = 1 << 20;
}  // namespace

struct RequestWorkers::Pool {
  Pool(std::shared_ptr<CoreContext> c, DispatchFn d, int fd, WorkerLimits l)
      : ctx(std::move(c)), dispatch(std::move(d)), limits(l), input(fd, kReadBufferSize, SIZE_MAX, false) {}

  std::shared_ptr<CoreContext> ctx;
  DispatchFn dispatch;
  WorkerLimits limits;
  // Touched only by the thread that holds the reading.
  LineReader input;
  std::string line;

  mutable std::mutex mu;
  std::condition_variable wake;
  bool reading_free = false;  // no thread reads, and one should
  bool ended = false;         // nobody reads any more
  // Idle workers, those woken or starting among them: `waking` are on their
  // way and will take the reading if it is still free when they run.
  std::size_t idle = 0;
  std::size_t waking = 0;
  std::size_t threads = 0;
};

namespace {

using Pool = RequestWorkers::Pool;

void run_worker(const std::shared_ptr<Pool>& pool, bool may_end, bool started_idle);

// Called by the reading thread with a request in hand: gives the reading to
// an idle worker, or to a new thread when none is idle. One on its way is
// enough; the first to run takes it (the thread giving it up, too, once its
// request is done).
void hand_over_reading(const std::shared_ptr<Pool>& pool) {
  {
    std::unique_lock lk(pool->mu);
    pool->reading_free = true;
    if (pool->waking > 0) return;
    ++pool->waking;
    if (pool->idle > 0) {
      lk.unlock();
      pool->wake.notify_one();
      return;
    }
    ++pool->idle;
    ++pool->threads;
  }
  start_thread_or_exit([pool] { run_worker(pool, true, true); });
}

// Reads until a request has been read and run on this thread; returns with
// the reading given up. The end of input shuts the core down.
void read_and_run(const std::shared_ptr<Pool>& pool) {
  CoreContext& ctx = *pool->ctx;
  for (;;) {
    if (!pool->input.next(pool->line) || !unicode::is_valid_utf8(pool->line)) break;
    std::string_view text = unicode::trim(pool->line);
    std::optional<Request> request;
    if (!text.empty()) {
      auto parsed = read_request(text);
      if (!parsed.ok()) {
        write_log_line("[rpc] неразобранный запрос: " + parsed.error);
      } else {
        request = std::move(*parsed.value);
        // Requests reach the tunnel queue in any order; the ticket keeps
        // the order in which the lines were read.
        if (is_tunnel_method(request->method)) request->tunnel_ticket = draw_command_ticket(*ctx.service);
      }
    }
    // A line read while the shutdown was starting is still handled.
    bool stop = ctx.shutting_down.load();
    if (!request) {
      if (stop) break;
      continue;
    }
    ctx.active_workers.fetch_add(1);
    if (stop) {
      std::lock_guard lk(pool->mu);
      pool->ended = true;
    } else {
      hand_over_reading(pool);
    }
    run_request_worker(pool->ctx, *request, pool->dispatch);
    if (stop) {
      ctx.active_workers.fetch_sub(1);
      shutdown_service(pool->ctx);
    }
    return;
  }
  {
    std::lock_guard lk(pool->mu);
    pool->ended = true;
  }
  shutdown_service(pool->ctx);
}

// Body of every serving thread: take the reading when it is free, else
// wait idle; an idle worker above the kept few ends after the idle limit.
void run_worker(const std::shared_ptr<Pool>& pool, bool may_end, bool started_idle) {
  // A new thread may have taken the CPU of the one that started it, in the
  // middle of a request that would be done in a moment: let it finish and
  // take the reading back, rather than read on and start a thread per line.
  if (started_idle) sched_yield();
  std::unique_lock lk(pool->mu);
  if (started_idle && pool->waking > 0) --pool->waking;
  for (bool counted = started_idle;; counted = false) {
    if (!counted) ++pool->idle;
    for (;;) {
      if (pool->reading_free && !pool->ended) break;
      bool timed_out = pool->wake.wait_for(lk, pool->limits.idle_limit) == std::cv_status::timeout;
      if (pool->waking > 0) --pool->waking;
      if (timed_out && may_end && !(pool->reading_free && !pool->ended) &&
          pool->idle > pool->limits.idle_kept) {
        --pool->idle;
        --pool->threads;
        return;
      }
    }
    --pool->idle;
    pool->reading_free = false;
    lk.unlock();
    read_and_run(pool);
    lk.lock();
    // Counted under the lock: once no request is active, every worker is
    // idle or reading.
    pool->ctx->active_workers.fetch_sub(1);
  }
}

}  // namespace

RequestWorkers::RequestWorkers(std::shared_ptr<CoreContext> ctx, DispatchFn dispatch, int input_fd,
                               WorkerLimits limits)
    : pool_(std::make_shared<Pool>(std::move(ctx), std::move(dispatch), input_fd, limits)) {}

void RequestWorkers::serve() {
  {
    std::lock_guard lk(pool_->mu);
    ++pool_->threads;
    pool_->reading_free = true;
  }
  run_worker(pool_, false, false);
  // A worker that may not end never returns.
  for (;;) pause();
}

std::size_t RequestWorkers::thread_count() const {
  std::lock_guard lk(pool_->mu);
  return pool_->threads;
}

}  // namespace ravu::core
