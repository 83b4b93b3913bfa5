#include "app/request_thread.h"

#include <pthread.h>

#include <memory>
#include <utility>

namespace ravu::desktop {

namespace {

void *run_body(void *arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()> *>(arg));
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
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    ok = pthread_create(&thread, &attr, run_body, owned.get()) == 0;
    if (ok) owned.release();
  }
  pthread_attr_destroy(&attr);
  return ok;
}

}  // namespace ravu::desktop
