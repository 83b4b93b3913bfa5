// Undoing systemd-resolved's DNS registration of the TUN link, through the
// resolvectl command (fixed arguments, no shell).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace ravu::core {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Waits before the three attempts.
using RevertSchedule = std::array<std::chrono::milliseconds, 3>;
inline constexpr RevertSchedule kRevertSchedule{std::chrono::milliseconds(500),
                                                std::chrono::milliseconds(2000),
                                                std::chrono::milliseconds(5000)};

// The first regular file "resolvectl" in an absolute directory of `path_env`
// (the PATH value); empty and relative entries are skipped so that the
// working directory is never searched.
std::optional<std::string> find_resolvectl(const char* path_env);

// Thread body: three attempts of "dns ravutun" and, when servers are
// listed, "revert ravutun"; ends early when `cancel` is set.
void revert_resolved_dns(const std::string& command_path, CancelFlag cancel,
                         const RevertSchedule& schedule = kRevertSchedule);

// Starts revert_resolved_dns detached when resolvectl is on PATH; returns
// whether it was started. Called by the engine start.
bool start_resolved_revert(CancelFlag cancel);

}  // namespace ravu::core
