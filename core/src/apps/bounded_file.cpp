#include "apps/bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravu::core {

int open_regular_file(const std::string& path) {
  // The stat first keeps devices from being opened at all (opening some has
  // side effects); the fstat after the open catches a swap in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::string> read_regular_file(const std::string& path, std::size_t cap) {
  int fd = open_regular_file(path);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<unsigned long long>(st.st_size) > cap) {
    ::close(fd);
    return std::nullopt;
  }
  // The size can change under us: read at most one byte past the cap to see it.
  std::string out(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() > cap) break;
      out.resize(std::min(cap + 1, out.size() * 2 + 4096));
    }
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (used > cap) return std::nullopt;
  out.resize(used);
  return out;
}

LineReader::LineReader(int fd, std::size_t buffer_size, std::size_t byte_cap)
    : fd_(fd), buffer_(buffer_size, '\0'), remaining_(byte_cap) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::fill() {
  if (stopped_) return false;
  begin_ = end_ = 0;
  // At the cap, one more byte tells a file of exactly that size from a longer one.
  std::size_t want = remaining_ > 0 ? std::min(buffer_.size(), remaining_) : 1;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) at_eof_ = true;
    if (n <= 0 || remaining_ == 0) {
      stopped_ = true;
      return false;
    }
    end_ = static_cast<std::size_t>(n);
    remaining_ -= end_;
    return true;
  }
}

bool LineReader::next(std::string& line) {
  line.clear();
  bool partial = false;
  for (;;) {
    if (begin_ < end_) {
      const char* start = buffer_.data() + begin_;
      const void* nl = std::memchr(start, '\n', end_ - begin_);
      if (nl) {
        std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
        line.append(start, len);
        begin_ += len + 1;
        return true;
      }
      line.append(start, end_ - begin_);
      begin_ = end_;
      partial = true;
    }
    if (!fill()) break;
  }
  // The last line of a file need not end in "\n"; a tail cut off by the cap
  // or by a read error may be half a line and is dropped.
  return at_eof_ && partial;
}

}  // namespace ravu::core
