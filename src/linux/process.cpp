#include "linux/process.h"

#include <cerrno>
#include <climits>
#include <memory>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/log.h"
#include "ravu/atomic_write.h"

namespace ravu::desktop {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

constexpr size_t kReaperStack = 32 * 1024;

void* reaper_main(void* arg) {
  std::unique_ptr<ChildProcess> child(static_cast<ChildProcess*>(arg));
  wait_child_thread(*child);
  return nullptr;
}

}  // namespace

void wait_child_thread(ChildProcess child) {
  close_fd(child.stdin_fd);
  if (child.pid > 0) {
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close_child_pipes(child);
}

void reap_child_in_background(ChildProcess child) {
  auto owned = std::make_unique<ChildProcess>(child);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    close_child_pipes(*owned);
    return;
  }
  size_t stack = kReaperStack;
  if (stack < static_cast<size_t>(PTHREAD_STACK_MIN)) stack = PTHREAD_STACK_MIN;
  pthread_attr_setstacksize(&attr, stack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, reaper_main, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    close_child_pipes(*owned);
    return;
  }
  owned.release();
}

void open_url(const std::string& target) {
  SpawnResult started = spawn_process({"xdg-open", target});
  if (!started.ok()) {
    log_ravu("xdg-open не запустился: " + started.error);
    return;
  }
  reap_child_in_background(started.child);
}

}  // namespace ravu::desktop
