// Directories that only their owner may enter or change: the data
// directory holds the engine configuration and the account number, and
// whoever can write there can replace them.
#pragma once

#include <string>

namespace ravu {

// Creates `dir` and each missing parent with mode 0700, whatever the umask.
// Returns the empty text or the error text of the directory that could not
// be made ("Not a directory (os error 20)" when a parent is a file).
std::string make_private_dirs(const std::string& dir);

struct PrivateDirResult {
  std::string error;      // empty on success
  bool narrowed = false;  // an existing directory was open to others
  bool ok() const { return error.empty(); }
};

// make_private_dirs, and an existing `dir` owned by this user that group or
// others may write is narrowed to 0700.
PrivateDirResult ensure_private_dir(const std::string& dir);

}  // namespace ravu
