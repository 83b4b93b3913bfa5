#pragma once

#include <pthread.h>

#include <cstddef>

namespace ravu::test {

// The stack size of the calling thread, 0 when it cannot be read.
inline std::size_t own_stack_size() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

}  // namespace ravu::test
