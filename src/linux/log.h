// The desktop program's log: "[ravu] " or "[core] " + message + "\n", with no
// time stamp, to the file named by RAVU_LOG when it could be opened, else to
// standard error. Lines from different threads never interleave.
#pragma once

#include <string>
#include <string_view>

namespace ravu::desktop {

inline constexpr std::string_view kRavuPrefix = "[ravu] ";
inline constexpr std::string_view kCorePrefix = "[core] ";

// Writes one line under the log lock; write errors are ignored.
void log_line(std::string_view prefix, std::string_view message);
// Shorthand for log_line(kRavuPrefix, message).
void log_ravu(std::string_view message);

// Opens `path` (created 0666 less the umask, close-on-exec) as the log
// target, closing an earlier one; every line goes to the end of the file,
// whatever stands there. On failure the log goes to standard error. Returns
// whether the file was opened.
bool set_log_file(const std::string& path);
// Cuts the log file to nothing; no effect on standard error. Only the start
// that becomes the running instance does it: another start's file may be
// the log of the one that runs. Returns whether a file was emptied.
bool empty_log_file();
// Start-up: set_log_file(RAVU_LOG) when the variable is present (an empty
// value counts as present).
void init_log_from_env();

}  // namespace ravu::desktop
