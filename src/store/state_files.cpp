#include "store/state_files.h"

#include <cerrno>
#include <cstdio>

#include "linux/log.h"
#include "ravu/atomic_write.h"
#include "store/paths.h"

namespace ravu::desktop {

FileRead read_state_file(std::string_view name) { return read_file(state_file_path(name)); }

bool keep_rejected_state_file(std::string_view name, const std::string* bytes,
                              std::string_view reason) {
  std::string path = state_file_path(name);
  auto dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos || dot == 0 ? "" : std::string(name.substr(dot + 1));
  std::string bad_name = with_extension(name, ext.empty() ? "bad" : ext + ".bad");
  std::string bad_path = state_file_path(bad_name);
  std::string error;
  if (bytes) {
    error = write_file_atomic(bad_path, *bytes);
  } else if (std::rename(path.c_str(), bad_path.c_str()) != 0) {
    error = os_error_text(errno);
  }
  if (error.empty()) {
    log_ravu(std::string(name) + " " + std::string(reason) + " — прежний файл сохранён как " +
             bad_name);
  } else {
    log_ravu(std::string(name) + " " + std::string(reason) + " — копия " + bad_name +
             " не сохранилась: " + error);
  }
  return error.empty();
}

}  // namespace ravu::desktop
