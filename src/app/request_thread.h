// Short-lived detached threads with a fixed stack size (std::thread cannot
// set one).
#pragma once

#include <cstddef>
#include <functional>

namespace ravu::desktop {

inline constexpr std::size_t kRequestStackSize = 512 * 1024;

// A detached thread; false when it could not be created (the body is then
// dropped uncalled).
bool start_detached_thread(std::function<void()> body, std::size_t stack_size = kRequestStackSize);

}  // namespace ravu::desktop
