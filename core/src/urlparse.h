// The small URL parser under the share links: scheme "://" [userinfo "@"]
// host [":" port] [path] ["?" query], with its own percent-decoding and a
// fixed set of Russian error texts. No fragment, no port number, no path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ravu::core {

// A value or the error text that explains why there is none.
template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;
  bool ok() const { return value.has_value(); }
};

struct ShareUrl {
  std::string host;      // percent-decoded; an IPv6 literal without its brackets
  std::string port;      // digits only, exactly as written, possibly empty
  std::string username;  // percent-decoded user part of the userinfo
  std::optional<std::string> password;  // after the userinfo's first ":"
  std::unordered_map<std::string, std::string> query;  // first occurrence of a key wins
};

Parsed<ShareUrl> parse_share_url(std::string_view text);
// Each "%XX" to its byte; the result must be UTF-8.
Parsed<std::string> percent_decode(std::string_view text);
// "+" to a space, then percent_decode (for query keys and values).
Parsed<std::string> plus_to_space(std::string_view text);
// The value under `key`, or the empty text when absent.
std::string query_value(const ShareUrl& url, std::string_view key);

}  // namespace ravu::core
