// A TCP client for the connection-reset tests: keeps a listening socket and
// N connections to 127.0.0.1:<port> (or [::1] / [::ffff:127.0.0.1] with
// "v6" / "mapped"), prints "ready <listen port>", then prints what the first
// connection's read gives: "aborted", "reset", "eof" or "error <errno>".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int port = std::atoi(argv[1]);
  const int count = std::atoi(argv[2]);
  const std::string family = argc > 3 ? argv[3] : "v4";

  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      ::listen(listener, 8) != 0)
    return 3;
  socklen_t len = sizeof any;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&any), &len);

  std::vector<int> connections;
  for (int i = 0; i < count; ++i) {
    int fd;
    int rc;
    if (family == "v4") {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(port));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } else {
      fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in6 to{};
      to.sin6_family = AF_INET6;
      to.sin6_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET6, family == "mapped" ? "::ffff:127.0.0.1" : "::1", &to.sin6_addr);
      rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    if (rc != 0) {
      std::printf("connect failed %d\n", errno);
      return 4;
    }
    connections.push_back(fd);
  }
  std::printf("ready %d\n", ntohs(any.sin_port));
  std::fflush(stdout);

  char byte;
  ssize_t n = ::recv(connections[0], &byte, 1, 0);
  if (n == 0)
    std::printf("eof\n");
  else if (n < 0 && errno == ECONNABORTED)
    std::printf("aborted\n");
  else if (n < 0 && errno == ECONNRESET)
    std::printf("reset\n");
  else
    std::printf("error %d\n", n < 0 ? errno : 0);
  std::fflush(stdout);
  // Stay until the test closes our input, so the listener can be checked.
  char rest[16];
  while (::read(0, rest, sizeof rest) > 0) {
  }
  return 0;
}
