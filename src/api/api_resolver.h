// Name resolution of the backend agent: the two backend hosts are answered
// from their built-in addresses until both hosts have failed once, then by
// the system resolver with a last-good address per host.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ravu::desktop {

struct SocketAddress {
  std::string ip;  // IPv4 dotted or IPv6 text, without brackets
  int port = 0;
  bool operator==(const SocketAddress&) const = default;
};

struct ResolveAnswer {
  std::vector<SocketAddress> addresses;
  std::string error;  // set on failure
  bool ok() const { return error.empty(); }
};

// The operating system's resolution of one host name, bounded by `limit`
// (zero: no bound of our own). At most 16 addresses.
using SystemResolver =
    std::function<ResolveAnswer(const std::string& host, int port, std::chrono::milliseconds limit)>;
ResolveAnswer resolve_with_system(const std::string& host, int port, std::chrono::milliseconds limit);
// The same for the host of a URL.
ResolveAnswer resolve_url_with_system(std::string_view url, std::chrono::milliseconds limit);

// Last-good address per backend host (canonical lower-case name). Outlives
// every agent it is handed to.
struct ResolverCache {
  std::mutex mu;
  std::map<std::string, std::string> by_host;
};
using SharedResolverCache = std::shared_ptr<ResolverCache>;

struct BackendHost {
  std::string name;     // canonical lower-case host name
  std::string address;  // built-in IPv4 address
};

class ApiResolver {
 public:
  ApiResolver(SystemResolver inner, SharedResolverCache cached, std::vector<BackendHost> hosts,
              std::shared_ptr<const std::atomic<bool>> both_backends_failed);

  ResolveAnswer resolve(std::string_view url, std::chrono::milliseconds limit) const;
  bool is_backend_host(std::string_view host) const;

  friend std::ostream& operator<<(std::ostream& out, const ApiResolver& resolver);

 private:
  const BackendHost* backend_host(std::string_view host) const;

  SystemResolver inner_;
  SharedResolverCache cached_;
  std::vector<BackendHost> hosts_;
  std::shared_ptr<const std::atomic<bool>> both_backends_failed_;
};

}  // namespace ravu::desktop
