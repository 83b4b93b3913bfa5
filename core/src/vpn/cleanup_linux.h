// Removing what a dead engine left behind: leftover engine processes and
// the tunnel's policy-routing rules (priorities 9000 to 9015).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravu::core {

inline constexpr std::string_view kTunInterfaceName = "ravutun";
inline constexpr std::uint32_t kTunRouteTable = 2022;
inline constexpr std::uint32_t kTunRulePriorityFirst = 9000;
inline constexpr std::uint32_t kTunRulePriorityLast = 9015;

// Does its work only while `cleanup_pending` is set and clears it on every
// path. `engine_path` is the engine executable beside the core (none when
// unknown: then no process is killed). Runs on the tunnel service thread.
void cleanup_orphans(std::atomic<bool>& cleanup_pending,
                     const std::optional<std::string>& engine_path);

// SIGKILLs every process (never our own) whose exe is `engine_path`,
// compared component by component; returns the number of kills sent.
std::size_t kill_leftover_engines(const std::string& engine_path);

// Whether two absolute paths name the same file by their components
// ("//a/./b/" equals "/a/b").
bool same_path_components(std::string_view a, std::string_view b);

}  // namespace ravu::core
