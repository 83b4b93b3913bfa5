#include "rpc/request_workers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "sys/threads.h"

namespace ravu::core {

struct RequestWorkers::Pool {
  std::shared_ptr<CoreContext> ctx;
  DispatchFn dispatch;
  WorkerLimits limits;
  mutable std::mutex mu;
  std::condition_variable wake;
  // Never longer than `idle`: each waiting request has a worker woken for it.
  std::deque<Request> waiting;
  std::size_t idle = 0;
  std::size_t threads = 0;
};

namespace {

using Pool = RequestWorkers::Pool;

void run_worker(const std::shared_ptr<Pool>& pool, Request request) {
  for (;;) {
    run_request_worker(pool->ctx, request, pool->dispatch);
    std::unique_lock lk(pool->mu);
    // Once no request is active, every worker is idle.
    ++pool->idle;
    pool->ctx->active_workers.fetch_sub(1);
    while (pool->waiting.empty()) {
      bool timed_out = pool->wake.wait_for(lk, pool->limits.idle_limit) == std::cv_status::timeout;
      if (timed_out && pool->waiting.empty() && pool->idle > pool->limits.idle_kept) {
        --pool->idle;
        --pool->threads;
        return;
      }
    }
    request = std::move(pool->waiting.front());
    pool->waiting.pop_front();
    --pool->idle;
  }
}

}  // namespace

RequestWorkers::RequestWorkers(std::shared_ptr<CoreContext> ctx, DispatchFn dispatch, WorkerLimits limits)
    : pool_(std::make_shared<Pool>()) {
  pool_->ctx = std::move(ctx);
  pool_->dispatch = std::move(dispatch);
  pool_->limits = limits;
}

void RequestWorkers::submit(Request request) {
  pool_->ctx->active_workers.fetch_add(1);
  {
    std::unique_lock lk(pool_->mu);
    if (pool_->waiting.size() < pool_->idle) {
      pool_->waiting.push_back(std::move(request));
      lk.unlock();
      pool_->wake.notify_one();
      return;
    }
    ++pool_->threads;
  }
  // The new thread starts on its request: no queue, no second wake-up.
  start_thread_or_exit([pool = pool_, request = std::move(request)]() mutable {
    run_worker(pool, std::move(request));
  });
}

std::size_t RequestWorkers::thread_count() const {
  std::lock_guard lk(pool_->mu);
  return pool_->threads;
}

}  // namespace ravu::core
