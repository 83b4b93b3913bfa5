#include "ravu/detached_thread.h"

#include <memory>

#include <pthread.h>

namespace ravu {
namespace {

void* thread_main(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

bool start_detached_thread(std::function<void()> body, std::size_t stack_size) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, stack_size) == 0 &&
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
  if (ok) {
    auto* arg = new std::function<void()>(std::move(body));
    pthread_t thread;
    if (pthread_create(&thread, &attr, thread_main, arg) != 0) {
      delete arg;
      ok = false;
    }
  }
  pthread_attr_destroy(&attr);
  return ok;
}

}  // namespace ravu
