#include "ravu/sized_thread.h"

#include <memory>
#include <utility>

namespace ravu {
namespace {

void *thread_main(void *arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()> *>(arg));
  (*body)();
  return nullptr;
}

bool spawn(std::function<void()> body, std::size_t stack_size, bool detached, pthread_t *out) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, stack_size) == 0 &&
            pthread_attr_setdetachstate(&attr, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE) == 0;
  if (ok) {
    auto *arg = new std::function<void()>(std::move(body));
    if (pthread_create(out, &attr, thread_main, arg) != 0) {
      delete arg;
      ok = false;
    }
  }
  pthread_attr_destroy(&attr);
  return ok;
}

}  // namespace

bool start_detached_thread(std::function<void()> body, std::size_t stack_size) {
  pthread_t thread;
  return spawn(std::move(body), stack_size, true, &thread);
}

bool run_thread_and_wait(std::function<void()> body, std::size_t stack_size) {
  JoinableThread thread;
  return thread.start(std::move(body), stack_size) && thread.join();
}

JoinableThread::~JoinableThread() { join(); }

bool JoinableThread::start(std::function<void()> body, std::size_t stack_size) {
  if (thread_) return false;
  pthread_t thread;
  if (!spawn(std::move(body), stack_size, false, &thread)) return false;
  thread_ = thread;
  return true;
}

bool JoinableThread::join() {
  if (!thread_) return false;
  const bool joined = pthread_join(*thread_, nullptr) == 0;
  thread_.reset();
  return joined;
}

}  // namespace ravu
