// Independent pieces of one scan, spread over a few threads.
#pragma once

#include <cstddef>
#include <functional>

namespace ravu::core {

// The scans use at most this many threads each.
inline constexpr std::size_t kMaxScanThreads = 8;

// Runs `body(i)` for every i below `count` on up to `max_threads` threads,
// each taking the next index; returns when all are done. After a piece
// throws no further pieces are handed out, and the first exception reaches the caller once
// every thread has ended; so does a thread that cannot be made.
void run_indexed(std::size_t count, std::size_t max_threads, const std::function<void(std::size_t)>& body);

}  // namespace ravu::core
