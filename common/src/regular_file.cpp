#include "ravu/regular_file.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravu {
namespace {

// `st` holds the status of the opened file.
int open_regular(const std::string& path, bool listed_regular, struct stat& st) {
  // A NUL would cut the name short and open some other file.
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  // The stat first keeps devices from being opened at all (opening some has
  // side effects); the fstat after the open catches a swap in between.
  auto not_regular = [&st] { return S_ISDIR(st.st_mode) ? EISDIR : EINVAL; };
  if (!listed_regular) {
    if (::stat(path.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
      errno = not_regular();
      return -1;
    }
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = not_regular();
  if (err) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

int open_regular_file(const std::string& path, bool listed_regular) {
  struct stat st {};
  return open_regular(path, listed_regular, st);
}

bool append_regular_file(const std::string& path, std::size_t cap, std::string& out,
                         bool listed_regular) {
  struct stat st {};
  int fd = open_regular(path, listed_regular, st);
  if (fd < 0) return false;
  if (static_cast<unsigned long long>(st.st_size) > cap) {
    ::close(fd);
    errno = EFBIG;
    return false;
  }
  const std::size_t start = out.size();
  // The size can change under us: read up to one byte past the cap to see it.
  std::size_t want = static_cast<std::size_t>(st.st_size) + 1;
  std::size_t used = 0;
  int err = 0;
  for (;;) {
    if (used == want) {
      if (used > cap) break;
      want = std::min(cap + 1, want * 2 + 4096);
    }
    out.resize(start + want);
    ssize_t n = ::read(fd, out.data() + start + used, want - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (err || used > cap) {
    out.resize(start);
    errno = err ? err : EFBIG;
    return false;
  }
  out.resize(start + used);
  return true;
}

std::optional<std::string> read_regular_file(const std::string& path, std::size_t cap) {
  std::string out;
  if (!append_regular_file(path, cap, out)) return std::nullopt;
  return out;
}

}  // namespace ravu
