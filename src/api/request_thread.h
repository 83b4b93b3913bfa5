// One short-lived thread per backend request, its result handed back to the
// UI thread through a poster. The poster is the only link to the UI event
// loop (see app/ui_poster.h), so everything here runs without Qt.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/ui_poster.h"

namespace ravu::desktop {

inline constexpr std::size_t kRequestStackSize = 512 * 1024;

// A detached thread without a name; false when it could not be created.
bool start_detached_thread(std::function<void()> body, std::size_t stack_size = kRequestStackSize);
// A thread that is waited for; false when it could not be created.
bool run_thread_and_wait(std::function<void()> body, std::size_t stack_size = kRequestStackSize);

// A thread with its own stack size that its owner waits for: join(), or
// the destructor.
class JoinableThread {
 public:
  JoinableThread() = default;
  ~JoinableThread();
  JoinableThread(const JoinableThread &) = delete;
  JoinableThread &operator=(const JoinableThread &) = delete;

  // False when it could not be created (or one already runs).
  bool start(std::function<void()> body, std::size_t stack_size);
  // Returns once the thread has ended; true when there was one to wait for.
  bool join();

 private:
  std::optional<pthread_t> thread_;
};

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
