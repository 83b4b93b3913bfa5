#include "linux/log.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ravu::desktop {
namespace {

std::mutex g_log_lock;
int g_log_fd = -1;  // -1: standard error

void write_all(int fd, iovec* iov, int count) {
  while (count > 0) {
    ssize_t n = ::writev(fd, iov, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    auto left = static_cast<size_t>(n);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
}

}  // namespace

void log_line(std::string_view prefix, std::string_view message) {
  char newline = '\n';
  iovec parts[3] = {
      {const_cast<char*>(prefix.data()), prefix.size()},
      {const_cast<char*>(message.data()), message.size()},
      {&newline, 1},
  };
  std::lock_guard<std::mutex> lock(g_log_lock);
  write_all(g_log_fd >= 0 ? g_log_fd : STDERR_FILENO, parts, 3);
}

void log_ravu(std::string_view message) { log_line(kRavuPrefix, message); }

bool set_log_file(const std::string& path) {
  int fd = -1;
  if (path.find('\0') == std::string::npos) {
    do {
      // Every line at the end, even when another start or the user has cut
      // the file meanwhile: a write at an old offset would leave a hole.
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
  }
  std::lock_guard<std::mutex> lock(g_log_lock);
  if (g_log_fd >= 0) ::close(g_log_fd);
  g_log_fd = fd;
  return fd >= 0;
}

bool empty_log_file() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  if (g_log_fd < 0) return false;
  int rc;
  do rc = ::ftruncate(g_log_fd, 0);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void init_log_from_env() {
  if (const char* path = std::getenv("RAVU_LOG")) set_log_file(path);
}

}  // namespace ravu::desktop
