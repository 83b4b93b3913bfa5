// The whole life of the desktop program, and the start-up checks that can
// be tried on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ravu::desktop {

// Runs the program; the process's exit status.
int gui_main();

// The two programs beside the desktop program that make the tunnel: the
// core, and the engine that creates the TUN device itself.
struct TunnelPrograms {
  std::string core, engine;
};
TunnelPrograms tunnel_programs(const std::string &program_dir);

// The privilege check on /proc/self/status values: root, CAP_NET_ADMIN in
// the effective set, or tunnel programs whose file capabilities hold it.
bool tunnel_privileged(const std::optional<std::string> &uid_line, const std::optional<std::string> &cap_eff_line,
                       bool programs_have_net_admin);
// Whether the file capabilities of `path` give CAP_NET_ADMIN (permitted and effective).
bool file_has_net_admin(const std::string &path);
// Both of them: the engine gets nothing from the core.
bool programs_have_net_admin(const TunnelPrograms &programs);
// The warning line, naming both programs that need the capabilities.
std::string privilege_warning(const TunnelPrograms &programs);

// The toolkit's scale-factor value as the UI's scale: a single-precision
// number greater than 0, else nothing.
std::optional<float> scale_from_text(std::string_view text);

// Why the UI toolkit would find no display for the platform it is asked
// for, before it aborts trying; nothing when it may go ahead.
std::optional<std::string> display_problem();

}  // namespace ravu::desktop
