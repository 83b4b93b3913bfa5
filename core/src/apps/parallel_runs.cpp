#include "apps/parallel_runs.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace ravu::core {

void run_indexed(std::size_t count, std::size_t max_threads, const std::function<void(std::size_t)>& body) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) body(i);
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
}

}  // namespace ravu::core
