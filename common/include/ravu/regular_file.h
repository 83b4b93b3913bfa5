// Reading files that outside text names. Such a name may point at a FIFO, a
// device or a huge file: only regular files are read, opened without
// blocking and close-on-exec, and every read has a byte limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ravu {

// A descriptor of the regular file at `path` (links followed), opened
// read-only, non-blocking and close-on-exec; -1 with errno for anything
// else (EISDIR for a directory, EINVAL for another kind of file).
// `listed_regular`: a directory listing already showed a regular file, so
// nothing else can be opened by mistake; the check after the open stays.
int open_regular_file(const std::string& path, bool listed_regular = false);

// The whole content of a regular file of at most `cap` bytes, appended to
// `out`; false when it cannot be opened or read, is not a regular file or
// is larger (`out` is then unchanged; errno says why, EFBIG for the size).
bool append_regular_file(const std::string& path, std::size_t cap, std::string& out,
                         bool listed_regular = false);
std::optional<std::string> read_regular_file(const std::string& path, std::size_t cap);

}  // namespace ravu
