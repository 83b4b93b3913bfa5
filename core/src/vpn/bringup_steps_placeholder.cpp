// Stand-ins for the host-networking steps until their
// own implementations land; each does the least that keeps a tunnel usable.
#include <sstream>

#include <arpa/inet.h>

#include "apps/bounded_file.h"
#include "vpn/bringup_steps.h"

namespace ravu::core {

void reset_app_connections(const RoutingPlan&) {}

void cleanup_orphans(ServiceState& state) { state.cleanup_pending.store(false); }

std::vector<std::string> read_nameservers(const std::string& path) {
  std::vector<std::string> out;
  LineReader in(open_regular_file(path), 8192, 1 << 20);
  std::string line;
  while (in.next(line)) {
    std::istringstream words(line);
    std::string key, value;
    if (words >> key >> value && key == "nameserver") out.push_back(value);
  }
  return out;
}

std::vector<std::string> system_dns_servers() { return read_nameservers("/etc/resolv.conf"); }

std::vector<std::string> usable_resolver_ipv4s(std::vector<std::string> servers) {
  std::vector<std::string> out;
  for (auto& s : servers) {
    in_addr a{};
    if (::inet_pton(AF_INET, s.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) != 127 &&
        a.s_addr != 0)
      out.push_back(std::move(s));
  }
  return out;
}

std::string pin_bypass_resolver() { return {}; }

void preresolve_server(nlohmann::json&) {}

void revert_resolved_dns(std::string, CancelFlag) {}

}  // namespace ravu::core
