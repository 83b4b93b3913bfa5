// Small rtnetlink helpers: one request per socket, replies collected until
// NLMSG_DONE or an acknowledgement, every wait bounded by a 3 s time-out.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace ravu::core {

using Bytes = std::vector<std::uint8_t>;

// An operation's value, or the errno value that made it fail (error != 0).
template <class T>
struct SysResult {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

// An rtnetlink socket and the sequence number of its next request.
class NetlinkSocket {
 public:
  NetlinkSocket() = default;
  explicit NetlinkSocket(int fd) : fd_(fd) {}
  ~NetlinkSocket();
  NetlinkSocket(NetlinkSocket&& other) noexcept;
  NetlinkSocket& operator=(NetlinkSocket&& other) noexcept;
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;

  int fd() const { return fd_; }
  std::uint32_t next_seq = 1;

 private:
  int fd_ = -1;
};

inline constexpr int kNetlinkReceiveTimeoutSeconds = 3;

// NETLINK_ROUTE socket, bound, close-on-exec, 3 s receive time-out.
SysResult<NetlinkSocket> netlink_open();

// Sends one request: nlmsghdr (NLM_F_REQUEST added to `flags`), a 12-byte
// family header holding only `family`, then `payload` unchanged. Returns the
// sequence number used.
SysResult<std::uint32_t> netlink_send(NetlinkSocket& socket, std::uint16_t type,
                                      std::uint16_t flags, std::uint8_t family,
                                      std::span<const std::uint8_t> payload = {});

// Bodies (bytes after each 16-byte nlmsghdr) of every reply message up to
// NLMSG_DONE or an acknowledgement; an NLMSG_ERROR with a non-zero code
// fails with that errno value.
SysResult<std::vector<Bytes>> netlink_recv(int fd);

// Walks rtattr-framed attributes; the walk stops at a malformed length.
void for_each_rtattr(std::span<const std::uint8_t> attrs,
                     const std::function<void(std::uint16_t type,
                                              std::span<const std::uint8_t> value)>& visit);

}  // namespace ravu::core
