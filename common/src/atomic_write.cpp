#include "ravu/atomic_write.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravu {
namespace {

bool is_dir(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `dir` and its missing parents. The error is the one of the
// directory that could not be made ("Not a directory" when a parent is a
// file), not a guess from looking first.
std::string make_dirs(const std::string& dir, mode_t mode) {
  if (dir.empty()) return {};
  if (::mkdir(dir.c_str(), mode) == 0) return {};
  int e = errno;
  if (e != ENOENT) return is_dir(dir) ? std::string() : os_error_text(e);
  auto slash = dir.find_last_of('/');
  if (slash != std::string::npos) {
    std::string err = make_dirs(slash == 0 ? "/" : dir.substr(0, slash), mode);
    if (!err.empty()) return err;
  }
  if (::mkdir(dir.c_str(), mode) == 0) return {};
  e = errno;
  return is_dir(dir) ? std::string() : os_error_text(e);
}

}  // namespace

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string write_file_atomic(const std::string& target, std::string_view bytes, mode_t mode,
                              const std::string& tmp_path, mode_t dir_mode) {
  if (target.find('\0') != std::string::npos || tmp_path.find('\0') != std::string::npos)
    return "file name contained an unexpected NUL byte";
  auto slash = target.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    std::string err = make_dirs(target.substr(0, slash), dir_mode);
    if (!err.empty()) return err;
  }
  // Created with its final mode so that no other user can open it while the
  // secret bytes are being written.
  int fd = ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return os_error_text(errno);
  // An older temporary file keeps its old mode through O_CREAT; narrow it
  // before writing.
  if (::fchmod(fd, mode) != 0) {
    int e = errno;
    ::close(fd);
    return os_error_text(e);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return os_error_text(e);
    }
    if (n == 0) {
      ::close(fd);
      return "failed to write whole buffer";
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  while (::chmod(tmp_path.c_str(), mode) != 0) {
    if (errno != EINTR) return os_error_text(errno);
  }
  if (::rename(tmp_path.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp_path.c_str());
    return os_error_text(e);
  }
  return {};
}

}  // namespace ravu
