// Threads with a chosen stack size (std::thread cannot set one).
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace ravu {

// Starts `body` on an unnamed detached thread with a stack of `stack_size`
// bytes; false when the thread could not be created.
bool start_detached_thread(std::function<void()> body, std::size_t stack_size);
// Runs `body` on a thread of its own and waits for it; false when it could
// not be created.
bool run_thread_and_wait(std::function<void()> body, std::size_t stack_size);

// A thread that its owner waits for: join(), or the destructor.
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

}  // namespace ravu
