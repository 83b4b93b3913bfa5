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

// Where a decoded text stands in the link. An error about the user or the
// password names the part and never quotes it: it reaches the state event
// and the logs of both programs.
enum class LinkPart { User, Password, Host, Query };

inline constexpr std::string_view kNotUtf8Text = "некорректная ссылка: строка не в UTF-8";

// Refuses a text that is not UTF-8 as a whole, whoever calls it.
Parsed<ShareUrl> parse_share_url(std::string_view text);
// Each "%XX" to its byte; the result must be UTF-8.
Parsed<std::string> percent_decode(std::string_view text, LinkPart part);
// "+" to a space, then percent_decode (for query keys and values).
Parsed<std::string> plus_to_space(std::string_view text);
// The value under `key`, or the empty text when absent.
std::string query_value(const ShareUrl& url, std::string_view key);

}  // namespace ravu::core
