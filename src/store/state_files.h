// Shared steps of loading a state file.
#pragma once

#include <string>
#include <string_view>

#include "linux/file_io.h"

namespace ravu::desktop {

// The state file `name` of the data directory, read whole.
FileRead read_state_file(std::string_view name);

// Keeps a state file that is not used as "<name>.bad" (the same name with
// its extension replaced by "<ext>.bad") and logs it. `bytes` is the content
// that was rejected, or null when the file could not be read at all (then it
// is renamed). Returns whether the copy now exists.
bool keep_rejected_state_file(std::string_view name, const std::string* bytes,
                              std::string_view reason);

}  // namespace ravu::desktop
