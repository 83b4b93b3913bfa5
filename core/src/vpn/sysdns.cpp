#include "vpn/sysdns.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "log.h"
#include "net/netlink.h"
#include "ravu/unicode.h"

namespace ravu::core {

namespace {

constexpr std::size_t kResolverFileLimit = 65536;
// The leading-comment scan of resolv.conf stops at its first other line; the
// cap only keeps a huge or binary file from being read whole.
constexpr std::size_t kCommentScanLimit = 1024 * 1024;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads at most `limit` bytes; `read_error` tells whether a read failed.
std::string read_prefix(const std::string& path, std::size_t limit, bool& opened,
                        bool& read_error) {
  std::string data;
  opened = false;
  read_error = false;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return data;
  opened = true;
  // The buffer grows with what arrives: a resolver file is a few lines, and
  // a buffer of the whole limit would be zeroed and mapped on every connect.
  std::size_t used = 0;
  while (used < limit) {
    if (used == data.size()) data.resize(std::min(limit, std::max<std::size_t>(4096, 2 * used)));
    ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read_error = true;
      break;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  return data;
}

// The file's lines up to the first one that is not valid UTF-8; a read
// error drops the unfinished last line.
std::vector<std::string> read_lines(const std::string& path, std::size_t limit) {
  std::vector<std::string> lines;
  bool opened = false;
  bool read_error = false;
  std::string data = read_prefix(path, limit, opened, read_error);
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    const bool complete = end != std::string::npos;
    if (!complete) {
      if (read_error) break;
      end = data.size();
    }
    std::string line = data.substr(start, end - start);
    if (complete && !line.empty() && line.back() == '\r') line.pop_back();
    if (!unicode::is_valid_utf8(line)) break;
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool is_loopback(const IpAddress& a) {
  if (!a.is_v6) return a.bytes[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kV6Loopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0, 1};
  if (a.bytes == kV6Loopback) return true;
  const bool mapped = std::all_of(a.bytes.begin(), a.bytes.begin() + 10, [](auto b) { return b == 0; }) &&
                      a.bytes[10] == 0xFF && a.bytes[11] == 0xFF;
  return mapped && a.bytes[12] == 127;
}

void probe_dns_server(Ipv4 candidate, std::uint16_t port, std::chrono::milliseconds timeout,
                      std::promise<bool> report) {
  bool answered = [&] {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return false;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return false;
    const auto ms = timeout.count();
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return false;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    std::memcpy(&server.sin_addr, candidate.data(), 4);
    int rc;
    do rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&server), sizeof server);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
    std::uint8_t id[2];
    if (::getrandom(id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) return false;
    const std::uint8_t query[17] = {id[0], id[1], 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0,
                                    0x00, 0, 2, 0, 1};
    if (::send(fd.get(), query, sizeof query, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof query))
      return false;
    std::uint8_t reply[512];
    ssize_t n;
    do n = ::recv(fd.get(), reply, sizeof reply, 0);
    while (n < 0 && errno == EINTR);
    return n >= 12 && reply[0] == id[0] && reply[1] == id[1] && (reply[2] & 0x80) != 0;
  }();
  report.set_value(answered);
}

}  // namespace

const std::vector<std::string>& default_resolver_files() {
  static const std::vector<std::string> files = {
      "/etc/resolv.conf",
      "/etc/resolv.conf.dnsmasq",
      "/run/systemd/resolve/resolv.conf",
      "/var/run/NetworkManager/resolv.conf",
      "/run/NetworkManager/resolv.conf",
      "/run/connman/resolv.conf",
  };
  return files;
}

std::optional<Ipv4> parse_dotted_ipv4(std::string_view text) {
  Ipv4 out{};
  std::size_t part = 0;
  std::size_t i = 0;
  while (part < 4) {
    std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    out[part++] = static_cast<std::uint8_t>(value);
    if (part < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  IpAddress address;
  if (auto v4 = parse_dotted_ipv4(text)) {
    std::copy(v4->begin(), v4->end(), address.bytes.begin());
    return address;
  }
  if (text.size() > 45 || text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string copy(text);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, copy.c_str(), &v6) != 1) return std::nullopt;
  address.is_v6 = true;
  std::memcpy(address.bytes.data(), &v6, 16);
  return address;
}

std::string format_ipv4(const Ipv4& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

std::vector<IpAddress> read_nameservers(const std::string& path) {
  std::vector<IpAddress> found;
  for (const auto& raw : read_lines(path, kResolverFileLimit)) {
    std::string_view line = unicode::trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    auto words = unicode::split_whitespace(line);
    if (words.size() < 2 || words[0] != "nameserver") continue;
    if (auto address = parse_ip_address(words[1])) found.push_back(*address);
  }
  return found;
}

std::vector<IpAddress> default_gateways_of_routes(const std::vector<Bytes>& routes) {
  std::vector<IpAddress> gateways;
  for (const auto& body : routes) {
    if (body.size() < 16) continue;
    bool is_default = body[1] == 0;
    std::optional<IpAddress> gateway;
    for_each_rtattr(std::span(body).subspan(12), [&](std::uint16_t type, auto value) {
      if (value.size() != 4) return;
      if (type == RTA_DST) {
        is_default = std::all_of(value.begin(), value.end(), [](auto b) { return b == 0; });
      } else if (type == RTA_GATEWAY) {
        IpAddress address;
        std::copy(value.begin(), value.end(), address.bytes.begin());
        gateway = address;
      }
    });
    if (is_default && gateway) gateways.push_back(*gateway);
  }
  return gateways;
}

std::vector<IpAddress> system_dns_servers(const std::vector<std::string>& files) {
  std::vector<IpAddress> servers;
  for (const auto& file : files) {
    auto found = read_nameservers(file);
    servers.insert(servers.end(), found.begin(), found.end());
  }
  auto socket = netlink_open();
  if (!socket.ok()) return servers;
  if (!netlink_send(socket.value, RTM_GETROUTE, NLM_F_DUMP, AF_INET).ok()) return servers;
  auto routes = netlink_recv(socket.value.fd());
  if (!routes.ok()) return servers;
  auto gateways = default_gateways_of_routes(routes.value);
  servers.insert(servers.end(), gateways.begin(), gateways.end());
  return servers;
}

std::vector<Ipv4> usable_resolver_ipv4s(std::vector<IpAddress> addresses) {
  std::vector<Ipv4> candidates;
  for (const auto& address : addresses) {
    Ipv4 v4;
    if (!address.is_v6) {
      std::copy(address.bytes.begin(), address.bytes.begin() + 4, v4.begin());
    } else {
      const bool mapped =
          std::all_of(address.bytes.begin(), address.bytes.begin() + 10, [](auto b) { return b == 0; }) &&
          address.bytes[10] == 0xFF && address.bytes[11] == 0xFF;
      if (!mapped) continue;
      std::copy(address.bytes.begin() + 12, address.bytes.end(), v4.begin());
    }
    const bool tun_subnet = v4[0] == 172 && v4[1] == 25 && v4[2] == 213 && v4[3] < 4;
    const bool link_local = v4[0] == 169 && v4[1] == 254;
    const bool unspecified = v4 == Ipv4{0, 0, 0, 0};
    const bool loopback = v4[0] == 127;
    const bool multicast = v4[0] >= 224 && v4[0] <= 239;
    if (tun_subnet || link_local || unspecified || loopback || multicast) continue;
    if (std::find(candidates.begin(), candidates.end(), v4) != candidates.end()) continue;
    candidates.push_back(v4);
  }
  return candidates;
}

std::string pick_answering_resolver(const std::vector<Ipv4>& candidates,
                                    const ProbeSettings& settings) {
  if (candidates.empty()) return "";
  const auto deadline = std::chrono::steady_clock::now() + settings.deadline;
  std::vector<std::future<bool>> reports;
  reports.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    std::promise<bool> report;
    reports.push_back(report.get_future());
    try {
      std::thread(probe_dns_server, candidate, settings.port, settings.probe_timeout,
                  std::move(report))
          .detach();
    } catch (const std::system_error&) {
      // No thread: the promise is gone and the candidate counts as silent.
    }
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (reports[i].wait_until(deadline) != std::future_status::ready) return "";
    try {
      if (reports[i].get()) return format_ipv4(candidates[i]);
    } catch (const std::future_error&) {
    }
  }
  return "";
}

std::string pin_bypass_resolver(const std::vector<std::string>& files) {
  return pick_answering_resolver(usable_resolver_ipv4s(system_dns_servers(files)));
}

std::string choose_bypass_resolver(const std::string& resolv_conf,
                                   const std::vector<std::string>& files) {
  for (const auto& raw : read_lines(resolv_conf, kCommentScanLimit)) {
    std::string_view line = unicode::trim(raw);
    if (line.empty() || line.front() != '#') break;
    if (line.find("systemd-resolved") != std::string_view::npos) return "";
  }
  const auto nameservers = read_nameservers(resolv_conf);
  if (nameservers.empty() || !std::all_of(nameservers.begin(), nameservers.end(), is_loopback))
    return "";
  std::string pinned = pin_bypass_resolver(files);
  if (!pinned.empty())
    log_vpn("системный резолвер похож на локальную заглушку — direct-домены пойдут напрямую на " +
            pinned);
  else
    log_vpn(
        "системный резолвер похож на локальную заглушку, но обходной DNS не найден — "
        "direct-домены пойдут через резолвер ОС");
  return pinned;
}

bool pinned_resolver_listed(const std::string& pinned, const std::vector<std::string>& files) {
  if (pinned.size() > 15) return true;
  auto address = parse_dotted_ipv4(pinned);
  if (!address) return true;
  const auto usable = usable_resolver_ipv4s(system_dns_servers(files));
  return std::find(usable.begin(), usable.end(), *address) != usable.end();
}

}  // namespace ravu::core
