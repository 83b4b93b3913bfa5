// Threads the core cannot serve without.
#pragma once

#include <cstddef>
#include <functional>

#include <unistd.h>

#include "ravu/sized_thread.h"

namespace ravu::core {

// Every thread of the core has the platform's usual 2 MiB stack, whatever
// the stack limit of the shell that started it.
inline constexpr std::size_t kCoreThreadStack = 2 * 1024 * 1024;

// Starts `body` on a detached thread. When no thread can be made the core
// ends with a failure status, and the desktop program starts a new one.
inline void start_thread_or_exit(std::function<void()> body) {
  if (!start_detached_thread(std::move(body), kCoreThreadStack)) _exit(1);
}

}  // namespace ravu::core
