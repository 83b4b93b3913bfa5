#include "linux/file_io.h"

#include <cerrno>
#include <utility>

#include "ravu/regular_file.h"

namespace ravu::desktop {

FileRead read_file(const std::string& path, std::size_t max_bytes) {
  std::string out;
  if (!append_regular_file(path, max_bytes, out)) return {std::nullopt, errno};
  return {std::move(out), 0};
}

std::optional<std::string> read_file_bytes(const std::string& path, std::size_t max_bytes) {
  return read_file(path, max_bytes).bytes;
}

}  // namespace ravu::desktop
