// Whole-file reads and plain file helpers, every descriptor close-on-exec.
#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

namespace ravu::desktop {

struct FileRead {
  std::optional<std::string> bytes;
  int error = 0;  // errno of the failure; EFBIG when over the size limit
  // No such file: nothing there, or a path through something not a directory.
  bool missing() const { return error == ENOENT || error == ENOTDIR; }
};

// Reads a whole regular file; a file larger than `max_bytes` is refused rather
// than read (no state file of ours comes near that size).
FileRead read_file(const std::string& path, std::size_t max_bytes = 16u << 20);
// read_file(path).bytes
std::optional<std::string> read_file_bytes(const std::string& path,
                                           std::size_t max_bytes = 16u << 20);

}  // namespace ravu::desktop
