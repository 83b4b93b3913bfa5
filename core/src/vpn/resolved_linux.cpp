#include "vpn/resolved_linux.h"

#include <cstdlib>
#include <string_view>
#include <thread>

#include <sys/stat.h>

#include "log.h"
#include "ravu/unicode.h"
#include "sys/run_command.h"
#include "vpn/cleanup_linux.h"

namespace ravu::core {

namespace {

constexpr std::chrono::milliseconds kCancelStep{100};

// False when the cancel flag was seen set.
bool cancellable_wait(std::chrono::milliseconds length, const CancelFlag& cancel) {
  const auto end = std::chrono::steady_clock::now() + length;
  for (;;) {
    if (cancel->load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kCancelStep, end - now));
  }
}

void log_revert_failure(std::string_view reason) {
  log_vpn("⚠️ Не удалось снять DNS-регистрацию " + std::string(kTunInterfaceName) +
          " в systemd-resolved: " + std::string(reason));
}

}  // namespace

std::optional<std::string> find_resolvectl(const char* path_env) {
  if (path_env == nullptr) return std::nullopt;
  std::string_view rest(path_env);
  for (;;) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // An empty or relative entry would search the working directory.
    if (dir.starts_with('/')) {
      std::string candidate(dir);
      if (!candidate.ends_with('/')) candidate += '/';
      candidate += "resolvectl";
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

void revert_resolved_dns(const std::string& command_path, CancelFlag cancel,
                         const RevertSchedule& schedule) {
  const std::string link(kTunInterfaceName);
  bool reverted = false;
  for (const auto wait : schedule) {
    if (!cancellable_wait(wait, cancel) || cancel->load()) return;
    const auto query = run_command(command_path, {"dns", link});
    if (!query.started || !query.exited || query.exit_code != 0) continue;
    const std::string listing = unicode::to_valid_utf8(query.out);
    const auto colon = listing.find(':');
    if (colon == std::string::npos) continue;
    if (unicode::trim(std::string_view(listing).substr(colon + 1)).empty()) continue;

    const auto revert = run_command(command_path, {"revert", link});
    if (!revert.started) {
      log_revert_failure(revert.start_error);
    } else if (!revert.exited || revert.exit_code != 0) {
      const std::string err = unicode::to_valid_utf8(revert.err);
      log_revert_failure(unicode::trim(err));
    } else {
      reverted = true;
    }
  }
  if (reverted)
    log_vpn("Снята DNS-регистрация " + link +
            " в systemd-resolved (защита от петли системного резолва).");
}

bool start_resolved_revert(CancelFlag cancel) {
  auto command = find_resolvectl(std::getenv("PATH"));
  if (!command) return false;
  try {
    std::thread(
        [path = std::move(*command), cancel = std::move(cancel)] { revert_resolved_dns(path, cancel); })
        .detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace ravu::core
