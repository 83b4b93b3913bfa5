// One short-lived thread per backend request, its result handed back to the
// UI thread through a poster. The poster is the only link to the UI event
// loop (see app/ui_poster.h), so everything here runs without Qt.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "app/ui_poster.h"
#include "ravu/sized_thread.h"

namespace ravu::desktop {

inline constexpr std::size_t kRequestStackSize = 512 * 1024;

using ravu::JoinableThread;

// The request stack unless told otherwise.
inline bool start_detached_thread(std::function<void()> body, std::size_t stack_size = kRequestStackSize) {
  return ravu::start_detached_thread(std::move(body), stack_size);
}
inline bool run_thread_and_wait(std::function<void()> body, std::size_t stack_size = kRequestStackSize) {
  return ravu::run_thread_and_wait(std::move(body), stack_size);
}

// Runs `request` on its own thread and posts `deliver(result)` to the UI
// thread. `request` holds its own copies of what it needs (the shared
// client among them) and releases them before the result is posted.
template <class Result>
bool start_request(UiPoster post, std::function<Result()> request, std::function<void(Result)> deliver) {
  return start_detached_thread([post = std::move(post), request = std::move(request),
                                deliver = std::move(deliver)]() mutable {
    auto boxed = std::make_shared<Result>(request());
    request = nullptr;
    post([boxed, deliver = std::move(deliver)]() mutable { deliver(std::move(*boxed)); });
  });
}

}  // namespace ravu::desktop
