#include "vpn/local_proxy.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include <arpa/inet.h>

#include "ravu/unicode.h"

namespace ravu::core {
namespace {

constexpr std::array<const char*, 6> kProxyVariables = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                                         "HTTP_PROXY",  "all_proxy",   "ALL_PROXY"};

// Four decimal parts, each 0..255, the first 127.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  int first = -1;
  size_t i = 0;
  while (parts < 4) {
    size_t j = i;
    while (j < host.size() && host[j] >= '0' && host[j] <= '9') ++j;
    if (j == i || j - i > 3) return false;
    int v = 0;
    std::from_chars(host.data() + i, host.data() + j, v);
    if (v > 255 || (j - i > 1 && host[i] == '0')) return false;
    if (parts == 0) first = v;
    ++parts;
    if (parts < 4) {
      if (j >= host.size() || host[j] != '.') return false;
      i = j + 1;
    } else if (j != host.size()) {
      return false;
    } else {
      i = j;
    }
  }
  return first == 127;
}

bool is_ipv6_loopback(std::string_view host) {
  std::string h(host);
  in6_addr addr{};
  return ::inet_pton(AF_INET6, h.c_str(), &addr) == 1 && IN6_IS_ADDR_LOOPBACK(&addr);
}

}  // namespace

std::optional<std::string> detect_local_proxy() {
  for (const char* name : kProxyVariables) {
    const char* raw = std::getenv(name);
    if (!raw) continue;
    std::string_view value(raw);
    if (!unicode::is_valid_utf8(value)) continue;
    std::string_view authority = value;
    if (auto scheme = authority.find("://"); scheme != std::string_view::npos)
      authority = authority.substr(scheme + 3);
    authority = authority.substr(0, authority.find('/'));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
      authority = authority.substr(at + 1);
    authority = unicode::trim(authority);
    std::string_view host = authority.substr(0, authority.rfind(':'));
    while (!host.empty() && host.front() == '[') host.remove_prefix(1);
    while (!host.empty() && host.back() == ']') host.remove_suffix(1);
    if (unicode::ascii_iequals(host, "localhost") || is_loopback_ipv4(host) || is_ipv6_loopback(host))
      return std::string(authority);
  }
  return std::nullopt;
}

}  // namespace ravu::core
