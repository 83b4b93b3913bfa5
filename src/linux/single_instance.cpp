#include "linux/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// In a directory that others can write, a file made by someone else (or a
// link to one) must not steer this user's instance.
bool owned_regular_file(const struct stat &st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

void log_foreign(const std::string &path, std::string_view what) {
  log_ravu(path + " — не обычный файл этого пользователя: " + std::string(what));
}

// Usually another user's file: one this user may not open, or one that
// fs.protected_regular or fs.protected_fifos keeps from O_CREAT in a sticky
// directory. Said, as the other refusals are; other failures go unsaid.
void log_if_refused(const std::string &path, int err, std::string_view what) {
  if (err == EACCES || err == EPERM)
    log_ravu("не удалось открыть " + path + ": " + std::strerror(err) + " — " + std::string(what));
}

}  // namespace

struct ShowWatcher::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;

  // Waits one period on the steady clock; false once stopping.
  bool sleep(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, period, [this] { return stopping; });
  }
};

namespace {

void poll_show_file(ShowWatcher::Shared &shared, const std::string &path, const UiPoster &post,
                    const std::function<void()> &on_request, std::chrono::milliseconds period) {
  bool foreign_logged = false;
  while (shared.sleep(period)) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (!owned_regular_file(st)) {
      if (!std::exchange(foreign_logged, true)) log_foreign(path, "запросы показа из него не принимаются");
      continue;
    }
    ::unlink(path.c_str());
    post(on_request);
  }
}

}  // namespace

std::string lock_file_path() { return runtime_file("ravu-connect", ".lock"); }
std::string show_file_path() { return runtime_file("ravu-connect", ".show"); }

InstanceLock take_instance_lock() {
  const std::string path = lock_file_path();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0 && errno == ELOOP) {
    log_foreign(path, "работаем без защиты от второго запуска");
    return InstanceLock::Unprotected;
  }
  if (fd < 0) {
    log_if_refused(path, errno, "работаем без защиты от второго запуска");
    return InstanceLock::Unprotected;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !owned_regular_file(st)) {
    ::close(fd);
    log_foreign(path, "работаем без защиты от второго запуска");
    return InstanceLock::Unprotected;
  }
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
  const std::string path = show_file_path();
  // Not blocking: a FIFO planted at the name would hold the start until
  // someone opened it for reading. Without a reader it fails with ENXIO.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP || err == ENXIO) log_foreign(path, "запрос показа не передан");
    log_if_refused(path, err, "запрос показа не передан");
    return;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !owned_regular_file(st)) {
    ::close(fd);
    log_foreign(path, "запрос показа не передан");
    return;
  }
  // Truncated only once it is known to be ours.
  if (::ftruncate(fd, 0) == 0) {
    ssize_t n = ::write(fd, "1", 1);
    (void)n;
  }
  ::close(fd);
}

ShowWatcher::ShowWatcher() : shared_(std::make_shared<Shared>()) {}

ShowWatcher::~ShowWatcher() { stop(); }

void ShowWatcher::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  thread_.join();
}

std::unique_ptr<ShowWatcher> start_show_watcher(UiPoster post, std::function<void()> on_request,
                                                std::chrono::milliseconds period) {
  std::string path = show_file_path();
  ::unlink(path.c_str());
  std::unique_ptr<ShowWatcher> watcher(new ShowWatcher());
  const bool started = watcher->thread_.start(
      [shared = watcher->shared_, path = std::move(path), post = std::move(post), on_request = std::move(on_request),
       period] { poll_show_file(*shared, path, post, on_request, period); },
      kWatcherStack);
  if (!started) return nullptr;
  return watcher;
}

}  // namespace ravu::desktop
