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

// Median microseconds of each body over `rounds` rounds that run every body
// once in turn, so that a change of the machine's load meanwhile reaches all
// of them alike.
inline std::vector<double> interleaved_medians_us(int rounds,
                                                  const std::vector<std::function<void()>>& bodies) {
  std::vector<std::vector<double>> us(bodies.size());
  for (int i = 0; i < rounds; ++i) {
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      auto t0 = std::chrono::steady_clock::now();
      bodies[b]();
      us[b].push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  std::vector<double> medians;
  for (auto& v : us) {
    std::sort(v.begin(), v.end());
    medians.push_back(v[v.size() / 2]);
  }
  return medians;
}

}  // namespace ravu::bench
