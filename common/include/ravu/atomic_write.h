// Replacing a file atomically: write a sibling temporary file, give it its
// final mode before the first byte, sync it, rename it over the target.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace ravu {

// Returns the empty text on success, else the error text
// ("Permission denied (os error 13)"). Missing parent directories are
// created 0700. The bytes are synced before the rename; on every failure
// the temporary file is removed and the target stays as it was.
std::string write_file_atomic(const std::string& target, std::string_view bytes, mode_t mode,
                              const std::string& tmp_path);

// "No such file or directory (os error 2)" for errno 2.
std::string os_error_text(int err);

}  // namespace ravu
