// Detached threads with a chosen stack size (std::thread cannot set one).
#pragma once

#include <cstddef>
#include <functional>

namespace ravu {

// Starts `body` on an unnamed detached thread with a stack of `stack_size`
// bytes; false when the thread could not be created.
bool start_detached_thread(std::function<void()> body, std::size_t stack_size);

}  // namespace ravu
