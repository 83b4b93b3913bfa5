// Timing for the benchmarks: the median of many runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace ravu::bench {

// Median microseconds of `rounds` runs of `body`.
inline double median_us(int rounds, const std::function<void()>& body) {
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    body();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

}  // namespace ravu::bench
