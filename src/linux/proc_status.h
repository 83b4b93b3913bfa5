// Values of /proc/self/status lines, for the privilege check at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ravu::desktop {

// The rest of the first line that begins with `key` (byte for byte), trimmed
// of white space; nothing when no line matches or the text is not UTF-8.
std::optional<std::string> status_value(std::string_view status_text, std::string_view key);
// status_value over /proc/self/status; nothing when it cannot be read.
std::optional<std::string> read_proc_status(std::string_view key);

}  // namespace ravu::desktop
