// The threads that run requests. Every request starts at once, as if it had
// a thread of its own: an idle worker takes it, and a new thread is started
// only when every worker is busy. Workers idle for a while end, down to a
// few kept for the next burst.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "rpc/context.h"
#include "rpc/dispatcher.h"
#include "rpc/protocol.h"

namespace ravu::core {

struct WorkerLimits {
  std::size_t idle_kept = 4;
  std::chrono::milliseconds idle_limit = std::chrono::seconds(30);
};

class RequestWorkers {
 public:
  RequestWorkers(std::shared_ptr<CoreContext> ctx, DispatchFn dispatch, WorkerLimits limits = {});

  // Runs `request` through `run_request_worker` on an idle worker or a new
  // thread; counts it in the context's active workers until it has been
  // answered. When no thread can be made the core ends with status 1.
  void submit(Request request);

  // Worker threads alive, busy or idle.
  std::size_t thread_count() const;

  struct Pool;

 private:
  std::shared_ptr<Pool> pool_;
};

}  // namespace ravu::core
