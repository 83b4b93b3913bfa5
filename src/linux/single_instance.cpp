#include "linux/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/request_thread.h"
#include "linux/log.h"
#include "store/paths.h"

namespace ravu::desktop {

namespace {

constexpr std::size_t kWatcherStack = 64 * 1024;

std::string runtime_file(std::string_view stem, std::string_view ext) {
  std::string name(stem);
  if (!std::getenv("XDG_RUNTIME_DIR")) name += "-" + std::to_string(::getuid());
  name += ext;
  return join_path(runtime_dir(), name);
}

void sleep_monotonic(std::chrono::milliseconds period) {
  timespec left{static_cast<time_t>(period.count() / 1000), static_cast<long>(period.count() % 1000) * 1000000L};
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

[[noreturn]] void poll_show_file(const std::string &path, const UiPoster &post,
                                 const std::function<void()> &on_request, std::chrono::milliseconds period) {
  for (;;) {
    sleep_monotonic(period);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) continue;
    ::unlink(path.c_str());
    post(on_request);
  }
}

}  // namespace

std::string lock_file_path() { return runtime_file("ravu-connect", ".lock"); }
std::string show_file_path() { return runtime_file("ravu-connect", ".show"); }

InstanceLock take_instance_lock() {
  const std::string path = lock_file_path();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return InstanceLock::Unprotected;
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return InstanceLock::Taken;  // kept open until the process ends
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return InstanceLock::HeldElsewhere;
  log_ravu("не удалось заблокировать " + path + ": " + std::strerror(err) +
           " — работаем без защиты от второго запуска");
  return InstanceLock::Unprotected;
}

void request_show() {
  int fd = ::open(show_file_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  ssize_t n = ::write(fd, "1", 1);
  (void)n;
  ::close(fd);
}

bool start_show_watcher(UiPoster post, std::function<void()> on_request, std::chrono::milliseconds period) {
  std::string path = show_file_path();
  ::unlink(path.c_str());
  return start_detached_thread(
      [path = std::move(path), post = std::move(post), on_request = std::move(on_request), period] {
        poll_show_file(path, post, on_request, period);
      },
      kWatcherStack);
}

}  // namespace ravu::desktop
