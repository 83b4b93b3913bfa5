// Threads the core cannot serve without.
#pragma once

#include <exception>
#include <thread>
#include <utility>

#include <unistd.h>

namespace ravu::core {

// Starts `body` on a detached thread. When no thread can be made the core
// ends with a failure status, and the desktop program starts a new one.
template <class F>
void start_thread_or_exit(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::exception&) {
    _exit(1);
  }
}

}  // namespace ravu::core
