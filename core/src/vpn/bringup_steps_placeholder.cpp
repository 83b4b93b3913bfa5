// Stand-ins for the host-networking and configuration steps until their
// own implementations land; each does the least that keeps a tunnel usable.
#include <fstream>
#include <sstream>

#include <arpa/inet.h>

#include "datadir.h"
#include "ravu/json_write.h"
#include "vpn/bringup_steps.h"

namespace ravu::core {

void reset_app_connections(const RoutingPlan&) {}

void cleanup_orphans(ServiceState& state) { state.cleanup_pending.store(false); }

std::vector<std::string> read_nameservers(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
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

std::optional<nlohmann::json> outbound_from_link(std::string_view link, std::string& error) {
  auto sep = link.find("://");
  if (sep == std::string_view::npos || sep == 0) {
    error = "данный тип протокола не поддерживается клиентом";
    return std::nullopt;
  }
  return nlohmann::json{{"tag", "proxy"}, {"type", std::string(link.substr(0, sep))}};
}

std::optional<std::string> build_engine_config(const nlohmann::json& outbound, const RoutingPlan&,
                                               const std::string& secret, std::uint16_t port,
                                               const std::string&, const std::string& config_path,
                                               std::string& error) {
  nlohmann::json config = {
      {"experimental",
       {{"clash_api",
         {{"external_controller", "127.0.0.1:" + std::to_string(port)}, {"secret", secret}}}}},
      {"outbounds", nlohmann::json::array({outbound})}};
  std::string text = json::dump_compact(config);
  error = write_file_via_tmp(config_path, text, 0600);
  if (!error.empty()) return std::nullopt;
  return text;
}

}  // namespace ravu::core
