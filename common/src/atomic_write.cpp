#include "ravu/atomic_write.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ravu/private_dir.h"

namespace ravu {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string write_file_atomic(const std::string& target, std::string_view bytes, mode_t mode,
                              const std::string& tmp_path) {
  if (target.find('\0') != std::string::npos || tmp_path.find('\0') != std::string::npos)
    return "file name contained an unexpected NUL byte";
  auto slash = target.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    std::string err = make_private_dirs(target.substr(0, slash));
    if (!err.empty()) return err;
  }
  // Created with its final mode so that no other user can open it while the
  // secret bytes are being written.
  int fd = ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return os_error_text(errno);
  // Every failure from here on removes the temporary file: a truncated one
  // would only take up the space that a full disk lacks.
  auto fail = [&](std::string error) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp_path.c_str());
    return error;
  };
  // An older temporary file keeps its old mode through O_CREAT; narrow it
  // before writing.
  if (::fchmod(fd, mode) != 0) return fail(os_error_text(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) return fail("failed to write whole buffer");
    done += static_cast<size_t>(n);
  }
  // On disk before the rename, so that a crash leaves the old or the new
  // content, never an empty file under the target's name.
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0 && errno != EINTR) return fail(os_error_text(errno));
  while (::chmod(tmp_path.c_str(), mode) != 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  if (::rename(tmp_path.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace ravu
