#include "apps/parallel_runs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ravu::core {

void run_indexed(std::size_t count, std::size_t max_threads, const std::function<void(std::size_t)>& body) {
  std::atomic<std::size_t> next{0};
  // The first failure of a piece reaches the caller, as it would without
  // the threads; a throw out of a thread's body would end the process.
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        body(i);
      } catch (...) {
        std::lock_guard lock(failure_lock);
        if (!failure) failure = std::current_exception();
        next.store(count);
      }
    }
  };
  std::vector<std::thread> threads;
  std::size_t wanted = std::min(count, max_threads);
  try {
    for (std::size_t i = 0; i < wanted; ++i) threads.emplace_back(worker);
  } catch (...) {
    // Every started worker ends by itself once the counter runs out.
    for (auto& t : threads) t.join();
    throw;
  }
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ravu::core
