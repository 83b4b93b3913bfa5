#include "ravu/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace ravu {

LineReader::LineReader(int fd, std::size_t buffer_size, std::size_t byte_cap, bool owns_fd)
    : fd_(fd), owns_fd_(owns_fd), buffer_(buffer_size, '\0'), remaining_(byte_cap) {}

LineReader::~LineReader() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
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

}  // namespace ravu
