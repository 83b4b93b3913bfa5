// The host's DNS servers and the bypass resolver: a real resolver that the
// engine uses for direct names when the host only has a local stub.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravu::core {

// An IPv4 (4 bytes) or IPv6 (16 bytes) address, network order.
struct IpAddress {
  bool is_v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4
  bool operator==(const IpAddress&) const = default;
};

using Ipv4 = std::array<std::uint8_t, 4>;

// The resolver files in reading order ("/etc/resolv.conf" first).
const std::vector<std::string>& default_resolver_files();

// Dotted-decimal IPv4 (four parts 0..255, no leading zeros), else IPv6 text
// (no brackets, no zone); the whole text must be consumed.
std::optional<IpAddress> parse_ip_address(std::string_view text);
std::optional<Ipv4> parse_dotted_ipv4(std::string_view text);
std::string format_ipv4(const Ipv4& address);

// "nameserver" addresses of one file, in order (first 64 KiB only).
std::vector<IpAddress> read_nameservers(const std::string& path);

// Nameservers of `files`, file after file, then the IPv4 default gateways.
std::vector<IpAddress> system_dns_servers(
    const std::vector<std::string>& files = default_resolver_files());

// IPv4 gateways of the default routes in an RTM_GETROUTE dump.
std::vector<IpAddress> default_gateways_of_routes(const std::vector<std::vector<std::uint8_t>>& routes);

// Unique IPv4 candidates (IPv4-mapped IPv6 included) outside the TUN
// subnet, link-local, 0.0.0.0, loopback and multicast.
std::vector<Ipv4> usable_resolver_ipv4s(std::vector<IpAddress> addresses);

struct ProbeSettings {
  std::uint16_t port = 53;
  std::chrono::milliseconds probe_timeout{2000};  // send and receive each
  std::chrono::milliseconds deadline{5000};       // the whole pick
};

// Probes all candidates at once; the first one in list order that answered,
// as dotted text, or "" (also when the deadline passes first).
std::string pick_answering_resolver(const std::vector<Ipv4>& candidates,
                                    const ProbeSettings& settings = {});

// pick_answering_resolver over the host's usable resolvers.
std::string pin_bypass_resolver(const std::vector<std::string>& files = default_resolver_files());

// The bring-up's decision: "" when resolv.conf names systemd-resolved in its
// leading comments or any nameserver is not loopback; otherwise the pinned
// resolver (possibly ""), with its log line.
std::string choose_bypass_resolver(const std::string& resolv_conf = "/etc/resolv.conf",
                                   const std::vector<std::string>& files = default_resolver_files());

// The watcher's and the live reload's check: false only when `pinned` is a
// dotted IPv4 text (at most 15 characters) that is no longer among the
// host's usable resolvers.
bool pinned_resolver_listed(const std::string& pinned,
                            const std::vector<std::string>& files = default_resolver_files());

}  // namespace ravu::core
