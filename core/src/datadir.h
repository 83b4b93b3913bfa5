// The data directory "Ravu Connect" and the core's atomic file writes.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace ravu::core {

std::string config_dir();
// The data directory `dir`, ready for the core's files: created 0700 when
// missing, and narrowed to 0700 with a log line when group or others may
// write it. Returns the empty text or the error text.
std::string prepare_data_dir(const std::string& dir);
// Writes `bytes` to `target` through "<target>.tmp" (missing directories
// made 0700); returns the empty text or the error text.
std::string write_file_via_tmp(const std::string& target, std::string_view bytes, mode_t mode);
std::string path_parent(std::string_view path);
std::string path_file_name(std::string_view path);

}  // namespace ravu::core
