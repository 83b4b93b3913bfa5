#include "ravu/private_dir.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "ravu/atomic_write.h"

namespace ravu {
namespace {

constexpr mode_t kPrivateMode = 0700;

bool is_dir(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir takes the umask off the mode; a umask that removes owner bits
// would leave the directory unusable.
std::string created(const std::string& dir) {
  if (::chmod(dir.c_str(), kPrivateMode) != 0) return os_error_text(errno);
  return {};
}

}  // namespace

std::string make_private_dirs(const std::string& dir) {
  if (dir.empty()) return {};
  if (::mkdir(dir.c_str(), kPrivateMode) == 0) return created(dir);
  int e = errno;
  if (e != ENOENT) return is_dir(dir) ? std::string() : os_error_text(e);
  auto slash = dir.find_last_of('/');
  if (slash != std::string::npos) {
    std::string err = make_private_dirs(slash == 0 ? "/" : dir.substr(0, slash));
    if (!err.empty()) return err;
  }
  if (::mkdir(dir.c_str(), kPrivateMode) == 0) return created(dir);
  e = errno;
  return is_dir(dir) ? std::string() : os_error_text(e);
}

PrivateDirResult ensure_private_dir(const std::string& dir) {
  PrivateDirResult result;
  result.error = make_private_dirs(dir);
  if (!result.ok()) return result;
  struct stat st{};
  // A symbolic link is left alone: its target is not ours to judge.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return result;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return result;
  if (::chmod(dir.c_str(), kPrivateMode) != 0) {
    result.error = os_error_text(errno);
    return result;
  }
  result.narrowed = true;
  return result;
}

}  // namespace ravu
