#include "ravu/ip_text.h"

#include <string>

#include <arpa/inet.h>

namespace ravu {

bool is_ipv4_text(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

bool is_ipv6_text(std::string_view text) {
  if (text.empty() || text.size() > 45 || text.find(':') == std::string_view::npos ||
      text.find('\0') != std::string_view::npos)
    return false;
  std::string copy(text);
  in6_addr addr{};
  return ::inet_pton(AF_INET6, copy.c_str(), &addr) == 1;
}

}  // namespace ravu
