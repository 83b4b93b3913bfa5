#include "vpn/tcp_reset_linux.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "datadir.h"
#include "log.h"
#include "ravu/unicode.h"
#include "sys/proc_scan.h"

namespace ravu::core {

namespace {

// ESTABLISHED, SYN_SENT, SYN_RECV, FIN_WAIT1, FIN_WAIT2, CLOSE_WAIT,
// LAST_ACK, CLOSING; never TIME_WAIT, CLOSE or LISTEN.
constexpr std::uint32_t kResetStates = 0xB3E;
constexpr std::string_view kResetStateTexts[] = {"01", "02", "03", "04", "05", "08", "09", "0B"};

// The same limit as every other netlink wait of the core.
constexpr int kReplyTimeoutSeconds = 3;

std::optional<std::uint32_t> parse_hex_u32(std::string_view text, bool allow_plus) {
  if (allow_plus && !text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

void collect_socket_inodes(std::uint32_t pid, std::set<std::string>& inodes) {
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(fd_dir.c_str()), ::closedir);
  if (!dir) return;
  while (dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    auto target = read_link(fd_dir + "/" + entry->d_name);
    if (!target) continue;
    std::string text = unicode::to_valid_utf8(*target);
    constexpr std::string_view prefix = "socket:[";
    if (!text.starts_with(prefix)) continue;
    std::string inode = text.substr(prefix.size());
    while (!inode.empty() && inode.back() == ']') inode.pop_back();
    inodes.insert(std::move(inode));
  }
}

int open_sock_diag() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return -1;
  timeval timeout{kReplyTimeoutSeconds, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

}  // namespace

bool plan_chooses_exe(const RoutingPlan& plan, std::string_view exe) {
  const std::string name = path_file_name(exe);
  for (const auto& wanted : plan.process_names)
    if (unicode::ascii_iequals(name, wanted)) return true;
  for (const auto& wanted : plan.process_paths)
    if (exe == wanted) return true;
  for (const auto& dir : plan.app_dirs) {
    std::string prefix = dir;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    prefix += '/';
    if (exe.starts_with(prefix)) return true;
  }
  return false;
}

std::vector<std::uint32_t> choose_plan_processes(const RoutingPlan& plan) {
  std::vector<std::uint32_t> chosen;
  for_each_other_process([&](std::uint32_t pid) {
    auto link = read_link("/proc/" + std::to_string(pid) + "/exe");
    if (!link) return;
    std::string exe = unicode::to_valid_utf8(*link);
    if (!exe.empty() && plan_chooses_exe(plan, exe)) chosen.push_back(pid);
  });
  return chosen;
}

std::optional<std::pair<std::array<std::uint8_t, 16>, std::uint16_t>> parse_hex_endpoint(
    std::string_view text, bool is_v6) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = text.substr(0, colon);
  auto port = parse_hex_u32(text.substr(colon + 1), true);
  if (!port || *port > 0xFFFF) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  const std::size_t groups = is_v6 ? 4 : 1;
  if (address.size() != groups * 8) return std::nullopt;
  for (std::size_t g = 0; g < groups; ++g) {
    auto word = parse_hex_u32(address.substr(g * 8, 8), false);
    if (!word) return std::nullopt;
    std::memcpy(&bytes[g * 4], &*word, 4);  // the kernel's word, host order
  }
  return std::make_pair(bytes, static_cast<std::uint16_t>(*port));
}

std::vector<TcpConnection> read_tcp_table(const std::string& path, bool is_v6,
                                          const std::set<std::string>& inodes) {
  std::vector<TcpConnection> found;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), std::fclose);
  if (!file) return found;
  char* raw = nullptr;
  std::size_t capacity = 0;
  bool header = true;
  for (;;) {
    errno = 0;
    ssize_t n = ::getline(&raw, &capacity, file.get());
    if (n < 0) break;  // end or read error: keep what was found
    std::string_view line(raw, static_cast<std::size_t>(n));
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!unicode::is_valid_utf8(line)) break;
    if (header) {
      header = false;
      continue;
    }
    auto words = split_words(line);
    if (words.size() < 10) continue;
    std::string state(words[3]);
    for (char& c : state)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool resettable = false;
    for (auto wanted : kResetStateTexts) resettable = resettable || state == wanted;
    if (!resettable) continue;
    if (!inodes.contains(std::string(words[9]))) continue;
    auto local = parse_hex_endpoint(words[1], is_v6);
    auto remote = parse_hex_endpoint(words[2], is_v6);
    if (!local || !remote) continue;
    TcpConnection connection;
    connection.local_addr = local->first;
    connection.local_port = local->second;
    connection.remote_addr = remote->first;
    connection.remote_port = remote->second;
    connection.is_v6 = is_v6;
    found.push_back(connection);
  }
  std::free(raw);
  return found;
}

std::array<std::uint8_t, 72> sock_destroy_request(const TcpConnection& c) {
  std::array<std::uint8_t, 72> request{};
  const std::uint32_t length = 72;
  const std::uint16_t type = SOCK_DESTROY;
  const std::uint16_t flags = NLM_F_REQUEST | NLM_F_ACK;
  const std::uint32_t seq = 1;
  std::memcpy(&request[0], &length, 4);
  std::memcpy(&request[4], &type, 2);
  std::memcpy(&request[6], &flags, 2);
  std::memcpy(&request[8], &seq, 4);
  request[16] = c.is_v6 ? AF_INET6 : AF_INET;
  request[17] = IPPROTO_TCP;
  std::memcpy(&request[20], &kResetStates, 4);
  request[24] = static_cast<std::uint8_t>(c.local_port >> 8);
  request[25] = static_cast<std::uint8_t>(c.local_port & 0xFF);
  request[26] = static_cast<std::uint8_t>(c.remote_port >> 8);
  request[27] = static_cast<std::uint8_t>(c.remote_port & 0xFF);
  const std::size_t address_size = c.is_v6 ? 16 : 4;
  std::memcpy(&request[28], c.local_addr.data(), address_size);
  std::memcpy(&request[44], c.remote_addr.data(), address_size);
  std::memset(&request[64], 0xFF, 8);
  return request;
}

std::size_t destroy_tcp_connections(const std::vector<TcpConnection>& connections) {
  int fd = open_sock_diag();
  if (fd < 0) return 0;
  std::size_t destroyed = 0;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::array<std::uint8_t, 4096> reply;
  for (const auto& connection : connections) {
    if (fd < 0) break;
    const auto request = sock_destroy_request(connection);
    if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
      continue;
    reply.fill(0);
    ssize_t n;
    do n = ::recv(fd, reply.data(), reply.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      // A reply that comes after the time-out would be taken for the next
      // request's: go on with a fresh socket.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        ::close(fd);
        fd = open_sock_diag();
      }
      continue;
    }
    std::int32_t code;
    std::memcpy(&code, &reply[16], 4);
    if (n >= 20 && code == 0) ++destroyed;
  }
  if (fd >= 0) ::close(fd);
  return destroyed;
}

std::size_t reset_plan_connections(const RoutingPlan& plan) {
  if (plan.process_names.empty() && plan.process_paths.empty() && plan.app_dirs.empty()) return 0;
  const auto chosen = choose_plan_processes(plan);
  if (chosen.empty()) return 0;
  std::set<std::string> inodes;
  for (auto pid : chosen) collect_socket_inodes(pid, inodes);
  if (inodes.empty()) return 0;
  auto connections = read_tcp_table("/proc/net/tcp", false, inodes);
  auto v6 = read_tcp_table("/proc/net/tcp6", true, inodes);
  connections.insert(connections.end(), v6.begin(), v6.end());
  if (connections.empty()) return 0;
  const std::size_t destroyed = destroy_tcp_connections(connections);
  if (destroyed > 0)
    log_vpn("🔁 Сброшено соединений у приложений из правил: " + std::to_string(destroyed));
  return destroyed;
}

void reset_app_connections(const RoutingPlan& plan) { (void)reset_plan_connections(plan); }

}  // namespace ravu::core
