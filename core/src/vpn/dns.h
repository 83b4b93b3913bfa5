// Pre-resolution of the VPN server's host name over DNS-over-HTTPS, so the
// engine does not have to resolve it itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ravu::core {

struct PreresolveTimings {
  std::chrono::milliseconds doh_race{7000};  // both DoH answers awaited this long
  std::chrono::milliseconds overall{15000};  // the system resolver until then
};

// Replaces the outbound's host `server` by an IPv4 address (and fills
// tls.server_name when tls has none). No change when nothing answers.
// Blocks at most `timings.overall`; never fails.
void preresolve_server(nlohmann::json& outbound, const PreresolveTimings& timings = {});

// "%XX" for every byte but ASCII letters, digits, "-", ".", "_" and "~".
std::string encode_query_host(std::string_view host);

// The first A record's "data" (a dotted IPv4 text) of a DoH JSON body, or "".
std::string doh_answer_address(std::string_view body);

// The two query URLs, first resolver first.
std::string doh_primary_url(std::string_view encoded_host);
std::string doh_secondary_url(std::string_view encoded_host);

// Host -> address for 600 s, bounded near 64 entries; process-wide.
class ServerAddressCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kTtl{600};
  static constexpr std::size_t kLimit = 64;

  std::optional<std::string> lookup(const std::string& host, Clock::time_point now);
  void store(const std::string& host, const std::string& address, Clock::time_point now);
  std::size_t size();
  void clear();

 private:
  struct Entry {
    std::string address;
    Clock::time_point stored;
  };
  std::mutex lock_;
  std::map<std::string, Entry> entries_;
};

ServerAddressCache& server_address_cache();

}  // namespace ravu::core
