// Reading a descriptor line by line through one reused buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ravu {

// Lines of an open descriptor (closed with the reader when it owns it), read
// through a buffer of `buffer_size` bytes. Reading ends at the end of the
// file, at a read error, or once `byte_cap` bytes have been read; the last
// line at the end of the file needs no "\n", a cut-off tail is not a line.
class LineReader {
 public:
  LineReader(int fd, std::size_t buffer_size, std::size_t byte_cap = SIZE_MAX, bool owns_fd = true);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its "\n"; false when there is none.
  bool next(std::string& line);

 private:
  bool fill();

  int fd_;
  bool owns_fd_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t remaining_;
  bool at_eof_ = false;
  bool stopped_ = false;
};

}  // namespace ravu
