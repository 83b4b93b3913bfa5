#include "net/netlink.h"

#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace ravu::core {

namespace {

constexpr std::size_t kHeaderSize = 16;      // struct nlmsghdr
constexpr std::size_t kFamilyHeaderSize = 12;  // rtmsg / fib_rule_hdr
constexpr std::size_t kReceiveBufferSize = 32768;

std::uint32_t read_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::uint16_t read_u16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

NetlinkSocket::~NetlinkSocket() {
  if (fd_ >= 0) ::close(fd_);
}

NetlinkSocket::NetlinkSocket(NetlinkSocket&& other) noexcept
    : next_seq(other.next_seq), fd_(other.fd_) {
  other.fd_ = -1;
}

NetlinkSocket& NetlinkSocket::operator=(NetlinkSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    next_seq = other.next_seq;
    other.fd_ = -1;
  }
  return *this;
}

SysResult<NetlinkSocket> netlink_open() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return {{}, errno};
  NetlinkSocket socket(fd);
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {{}, errno};
  timeval timeout{kNetlinkReceiveTimeoutSeconds, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return {std::move(socket), 0};
}

SysResult<std::uint32_t> netlink_send(NetlinkSocket& socket, std::uint16_t type,
                                      std::uint16_t flags, std::uint8_t family,
                                      std::span<const std::uint8_t> payload) {
  const std::uint32_t seq = socket.next_seq++;
  Bytes datagram(kHeaderSize + kFamilyHeaderSize + payload.size(), 0);
  const auto length = static_cast<std::uint32_t>(datagram.size());
  const auto all_flags = static_cast<std::uint16_t>(flags | NLM_F_REQUEST);
  std::memcpy(&datagram[0], &length, 4);
  std::memcpy(&datagram[4], &type, 2);
  std::memcpy(&datagram[6], &all_flags, 2);
  std::memcpy(&datagram[8], &seq, 4);
  datagram[16] = family;
  if (!payload.empty()) std::memcpy(&datagram[28], payload.data(), payload.size());
  if (::send(socket.fd(), datagram.data(), datagram.size(), 0) < 0) return {0, errno};
  return {seq, 0};
}

SysResult<std::vector<Bytes>> netlink_recv(int fd) {
  std::vector<Bytes> bodies;
  Bytes buffer(kReceiveBufferSize, 0);
  for (;;) {
    ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (received < 0) {
      if (errno == EINTR) continue;
      return {{}, errno};
    }
    auto remaining = static_cast<std::size_t>(received);
    if (remaining < kHeaderSize) continue;
    const std::uint8_t* p = buffer.data();
    while (remaining >= kHeaderSize) {
      const std::uint32_t length = read_u32(p);
      const std::uint16_t type = read_u16(p + 4);
      if (length < kHeaderSize || length > remaining) return {std::move(bodies), 0};
      if (type == NLMSG_DONE) return {std::move(bodies), 0};
      if (type == NLMSG_ERROR) {
        if (remaining >= 20) {
          std::int32_t code;
          std::memcpy(&code, p + 16, 4);
          if (code != 0) return {{}, -code};
        }
        return {std::move(bodies), 0};
      }
      bodies.emplace_back(p + kHeaderSize, p + length);
      const std::size_t step = std::min<std::size_t>((length + 3u) & ~3u, remaining);
      p += step;
      remaining -= step;
    }
  }
}

void for_each_rtattr(std::span<const std::uint8_t> attrs,
                     const std::function<void(std::uint16_t, std::span<const std::uint8_t>)>& visit) {
  std::size_t offset = 0;
  while (attrs.size() - offset >= 4) {
    const std::uint16_t length = read_u16(attrs.data() + offset);
    const std::uint16_t type = read_u16(attrs.data() + offset + 2);
    const std::size_t left = attrs.size() - offset;
    if (length < 4 || length > left) return;
    visit(type, attrs.subspan(offset + 4, length - 4u));
    offset += std::min<std::size_t>((length + 3u) & ~std::size_t{3}, left);
  }
}

}  // namespace ravu::core
