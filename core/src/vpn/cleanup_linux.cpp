#include "vpn/cleanup_linux.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <linux/fib_rules.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include "log.h"
#include "net/netlink.h"
#include "sys/proc_scan.h"

namespace ravu::core {

namespace {

struct RuleEntry {
  Bytes attrs;
  std::uint32_t priority = 0;
  std::uint8_t family = 0;
};

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) parts.push_back("/");
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    // "." only counts at the start of a relative path.
    if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
    i = end + 1;
  }
  return parts;
}

std::uint32_t attr_u32(std::span<const std::uint8_t> value) {
  std::uint32_t v = 0;
  std::memcpy(&v, value.data(), 4);
  return v;
}

bool table_2022_has_routes() {
  auto socket = netlink_open();
  if (!socket.ok()) return false;
  if (!netlink_send(socket.value, RTM_GETROUTE, NLM_F_DUMP, AF_UNSPEC).ok()) return false;
  auto routes = netlink_recv(socket.value.fd());
  if (!routes.ok()) return false;
  for (const auto& body : routes.value) {
    if (body.size() < 16) continue;
    std::uint32_t table = body[4];
    for_each_rtattr(std::span(body).subspan(12), [&](std::uint16_t type, auto value) {
      if (type == RTA_TABLE && value.size() >= 4) table = attr_u32(value);
    });
    if (table == kTunRouteTable) return true;
  }
  return false;
}

std::vector<RuleEntry> dump_rules(std::uint8_t family, bool& ok) {
  std::vector<RuleEntry> rules;
  ok = false;
  auto socket = netlink_open();
  if (!socket.ok()) return rules;
  if (!netlink_send(socket.value, RTM_GETRULE, NLM_F_DUMP, family).ok()) return rules;
  auto bodies = netlink_recv(socket.value.fd());
  if (!bodies.ok()) return rules;
  ok = true;
  for (const auto& body : bodies.value) {
    if (body.size() < 12) continue;
    RuleEntry rule;
    rule.family = body[0];
    rule.attrs.assign(body.begin() + 12, body.end());
    for_each_rtattr(rule.attrs, [&](std::uint16_t type, auto value) {
      if (type == FRA_PRIORITY && value.size() >= 4) rule.priority = attr_u32(value);
    });
    rules.push_back(std::move(rule));
  }
  return rules;
}

// One RTM_DELRULE on a socket of its own; 0 or the errno value.
int delete_rule(std::uint8_t family, std::span<const std::uint8_t> attrs) {
  auto socket = netlink_open();
  if (!socket.ok()) return socket.error;
  auto sent = netlink_send(socket.value, RTM_DELRULE, NLM_F_ACK, family, attrs);
  if (!sent.ok()) return sent.error;
  std::array<std::uint8_t, 8192> reply{};
  ssize_t n;
  do n = ::recv(socket.value.fd(), reply.data(), reply.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  if (n < 20) return EPROTO;  // "обрезанный ответ netlink"
  std::uint16_t type;
  std::int32_t code;
  std::memcpy(&type, &reply[4], 2);
  std::memcpy(&code, &reply[16], 4);
  if (type == NLMSG_ERROR && code != 0) return -code;
  return 0;
}

}  // namespace

bool same_path_components(std::string_view a, std::string_view b) {
  return a == b || path_components(a) == path_components(b);
}

std::size_t kill_leftover_engines(const std::string& engine_path) {
  std::size_t killed = 0;
  for_each_other_process([&](std::uint32_t pid) {
    auto link = read_link("/proc/" + std::to_string(pid) + "/exe");
    if (!link || !same_path_components(*link, engine_path)) return;
    if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) ++killed;
  });
  return killed;
}

void cleanup_orphans(std::atomic<bool>& cleanup_pending,
                     const std::optional<std::string>& engine_path) {
  if (!cleanup_pending.load()) return;

  if (engine_path) {
    const std::size_t killed = kill_leftover_engines(*engine_path);
    if (killed > 0) log_vpn("🧹 Завершено осиротевших ядер Ravu Connect: " + std::to_string(killed));
  }

  const std::string tun_name(kTunInterfaceName);
  if (::if_nametoindex(tun_name.c_str()) != 0 || table_2022_has_routes()) {
    cleanup_pending.store(false);
    return;
  }

  std::size_t removed = 0;
  std::size_t failed = 0;
  for (std::uint8_t family : {std::uint8_t{AF_INET}, std::uint8_t{AF_INET6}}) {
    bool ok = false;
    const auto rules = dump_rules(family, ok);
    if (!ok) continue;
    for (const auto& rule : rules) {
      if (rule.priority < kTunRulePriorityFirst || rule.priority > kTunRulePriorityLast) continue;
      if (delete_rule(rule.family, rule.attrs) == 0) {
        ++removed;
        continue;
      }
      std::array<std::uint8_t, 8> by_priority{};
      const std::uint16_t length = 8;
      const std::uint16_t type = FRA_PRIORITY;
      std::memcpy(&by_priority[0], &length, 2);
      std::memcpy(&by_priority[2], &type, 2);
      std::memcpy(&by_priority[4], &rule.priority, 4);
      if (delete_rule(rule.family, by_priority) == 0)
        ++removed;
      else
        ++failed;
    }
  }
  if (removed > 0)
    log_vpn("[cleanup] убрано осиротевших правил маршрутизации: " + std::to_string(removed));
  if (failed > 0)
    log_vpn("[cleanup] не удалось убрать правил: " + std::to_string(failed) +
            " (останутся до перезагрузки)");
  cleanup_pending.store(false);
}

}  // namespace ravu::core
