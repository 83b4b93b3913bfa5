#include "vpn/supervision.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log.h"
#include "vpn/sysdns.h"
#include "vpn/tcp_reset_linux.h"

namespace ravu::core {
namespace {

using Clock = std::chrono::steady_clock;

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for `events` on `fd` until `deadline`, in steps that look at the
// cancel flag; false on time-out, cancel or a poll error.
bool wait_ready(int fd, short events, Clock::time_point deadline, const std::atomic<bool>& cancel,
                std::chrono::milliseconds step) {
  for (;;) {
    if (cancel.load()) return false;
    auto now = Clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(1, std::min(step, left).count())));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n > 0) return true;
  }
}

}  // namespace

bool cancellable_wait(const std::atomic<bool>& cancel, std::chrono::milliseconds total,
                      std::chrono::milliseconds step) {
  const auto deadline = Clock::now() + total;
  for (;;) {
    if (cancel.load()) return false;
    auto now = Clock::now();
    if (now >= deadline) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
  }
  return !cancel.load();
}

bool probe_tunnel(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout,
                  const std::atomic<bool>& cancel, std::chrono::milliseconds step) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return false;
  Socket s;
  s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.fd < 0) return false;
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS) return false;
    if (!wait_ready(s.fd, POLLOUT, Clock::now() + timeout, cancel, step)) return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  const std::string request =
      "HEAD / HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n";
  std::string_view rest = request;
  const auto write_deadline = Clock::now() + timeout;
  while (!rest.empty()) {
    ssize_t n = ::send(s.fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        wait_ready(s.fd, POLLOUT, write_deadline, cancel, step))
      continue;
    return false;
  }
  const auto read_deadline = Clock::now() + timeout;
  for (;;) {
    char byte;
    ssize_t n = ::recv(s.fd, &byte, 1, 0);
    if (n == 1) return true;
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) &&
        wait_ready(s.fd, POLLIN, read_deadline, cancel, step))
      continue;
    return false;
  }
}

void run_tunnel_check(CancelFlag cancel, std::shared_ptr<ServiceState> state,
                      std::uint64_t generation) {
  const TunnelSettings& settings = state->settings;
  const TunnelTimings& t = settings.timings;
  if (!cancellable_wait(*cancel, t.tunnel_check_first_wait, t.cancel_step)) return;
  auto interval = t.tunnel_check_suspect_wait;
  int failures = 0;
  for (;;) {
    if (cancel->load()) return;
    {
      std::lock_guard lk(state->lock);
      if (state->run_generation != generation) return;
    }
    bool ok = probe_tunnel(settings.probe_address, settings.probe_port, t.probe_timeout, *cancel,
                           t.cancel_step);
    if (cancel->load()) return;
    if (ok) {
      failures = 0;
      interval = 2 * std::min(interval, t.tunnel_check_interval_cap);
    } else {
      ++failures;
      log_vpn("туннель поднят, но проверка через него не проходит (" + std::to_string(failures) +
              ")");
      if (failures >= 2) {
        log_vpn("через туннель не идёт ничего — перечитываю конфиг");
        state->on_need_restart();
        return;
      }
      interval = t.tunnel_check_suspect_wait;
    }
    if (!cancellable_wait(*cancel, interval, t.cancel_step)) return;
  }
}

void watch_system_dns(std::string pinned, CancelFlag cancel, std::shared_ptr<ServiceState> state) {
  const TunnelTimings& t = state->settings.timings;
  for (;;) {
    if (!cancellable_wait(*cancel, t.dns_watch_interval, t.cancel_step)) return;
    if (pinned_resolver_listed(pinned)) continue;
    if (cancel->load()) return;
    log_vpn("системный DNS сменился (" + pinned + " больше не числится) — переподнимаю туннель");
    state->on_need_restart();
    return;
  }
}

void run_delayed_resets(RoutingPlan plan, CancelFlag cancel, TunnelTimings timings) {
  for (auto wait : timings.reset_waits) {
    if (!cancellable_wait(*cancel, wait, timings.cancel_step)) return;
    reset_app_connections(plan);
  }
}

}  // namespace ravu::core
