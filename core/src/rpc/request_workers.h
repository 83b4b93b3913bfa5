// The request loop and the threads that run requests. One thread at a time
// reads standard input; a request it reads runs on that same thread, after
// it has handed the reading on to an idle worker (or to a new thread when
// every worker is busy). So no request waits for another, a request's reply
// needs no hand-off between threads, and no thread is started per line.
// Workers idle for a while end, down to a few kept for the next burst.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "rpc/context.h"
#include "rpc/dispatcher.h"

namespace ravu::core {

struct WorkerLimits {
  std::size_t idle_kept = 4;
  std::chrono::milliseconds idle_limit = std::chrono::seconds(30);
};

class RequestWorkers {
 public:
  // Reads lines from `input_fd`; each request goes through
  // `run_request_worker` with `dispatch`.
  RequestWorkers(std::shared_ptr<CoreContext> ctx, DispatchFn dispatch, int input_fd,
                 WorkerLimits limits = {});

  // Serves on the calling thread, which never ends; the end of input (or of
  // serving, once a shutdown has begun) shuts the core down. When no thread
  // can be made for the reading, the core ends with status 1.
  [[noreturn]] void serve();

  // Threads serving, the calling one of `serve` included.
  std::size_t thread_count() const;

  struct Pool;

 private:
  std::shared_ptr<Pool> pool_;
};

}  // namespace ravu::core
