#include "linux/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravu::desktop {

FileRead read_file(const std::string& path, std::size_t max_bytes) {
  if (path.find('\0') != std::string::npos) return {std::nullopt, EINVAL};
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {std::nullopt, errno};
  auto fail = [fd](int err) {
    ::close(fd);
    return FileRead{std::nullopt, err};
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(errno);
  // Only regular files: a FIFO or a device in place of a state file would
  // block or never end.
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return fail(EFBIG);
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + static_cast<size_t>(n) > max_bytes) return fail(EFBIG);
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return {std::move(out), 0};
}

std::optional<std::string> read_file_bytes(const std::string& path, std::size_t max_bytes) {
  return read_file(path, max_bytes).bytes;
}

}  // namespace ravu::desktop
