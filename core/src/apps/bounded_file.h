// Reading files that a desktop entry or the process list names. Such a name
// may point at a FIFO, a device or a huge file; only regular files are read,
// they are opened without blocking, and every read has a byte limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ravu::core {

// A descriptor of the regular file at `path` (links followed), opened
// read-only, non-blocking and close-on-exec; -1 for anything else.
// `listed_regular`: a directory listing already showed a regular file, so
// nothing else can be opened by mistake; the check after the open stays.
int open_regular_file(const std::string& path, bool listed_regular = false);

// The whole content of a regular file of at most `cap` bytes, appended to
// `out`; false when it cannot be opened or read, is not a regular file or
// is larger (`out` is then unchanged).
bool append_regular_file(const std::string& path, std::size_t cap, std::string& out,
                         bool listed_regular = false);
std::optional<std::string> read_regular_file(const std::string& path, std::size_t cap);

// Lines of an open descriptor (which it owns), read through a buffer of
// `buffer_size` bytes. Reading ends at the end of the file, at a read error,
// or once `byte_cap` bytes have been read; the cut-off tail is not a line.
class LineReader {
 public:
  LineReader(int fd, std::size_t buffer_size, std::size_t byte_cap);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its "\n"; false when there is none.
  bool next(std::string& line);

 private:
  bool fill();

  int fd_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t remaining_;
  bool at_eof_ = false;
  bool stopped_ = false;
};

}  // namespace ravu::core
