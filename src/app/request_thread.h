// Short-lived detached threads with a fixed stack size (std::thread cannot
// set one).
#pragma once

#include <cstddef>
#include <functional>

namespace ravu::desktop {

inline constexpr std::size_t kRequestThreadStack = 512 * 1024;

// Starts `body` on a detached thread with `stack_bytes` of stack; false when
// the thread cannot be created (the body is then dropped uncalled).
bool start_detached_thread(std::size_t stack_bytes, std::function<void()> body);

}  // namespace ravu::desktop
