// A configured HTTP client over libcurl: per-phase time limits, a pool of
// idle connections, TLS with host-name verification, proxies from the
// environment, redirects followed by hand so that every hop is checked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <variant>
#include <vector>

#include "api/api_error.h"
#include "api/api_resolver.h"

namespace ravu::desktop {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as written; IPv6 in brackets
  int port = 0;        // the written port, else 80 for "http" and 443 otherwise
};
// Nothing for a text that is no absolute URL with a host.
std::optional<UrlParts> split_url(std::string_view url);

struct AgentSettings {
  // Zero means no limit of that kind.
  std::chrono::milliseconds total{0};    // name resolution to the end of the body
  std::chrono::milliseconds connect{0};  // connection, TLS handshake included
  std::chrono::milliseconds head{0};     // response head after the request was sent
  std::size_t max_idle = 0;              // idle connections kept, in all
  std::size_t max_idle_per_host = 0;
  std::chrono::seconds idle_age{0};      // a connection idle longer is not reused
  std::string user_agent;
  // PEM file of the authorities to trust; empty: the system's authorities.
  std::string ca_file;
  int max_redirects = 10;
  // A transfer slower than `low_speed_bytes` per second for `low_speed_time`
  // is aborted; zero time: never.
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
};

// The same configuration with the program's user agent.
AgentSettings base_agent_config(AgentSettings config);
// Settings of the backend agent and of the flag-image agent.
AgentSettings backend_agent_settings();
AgentSettings flag_agent_settings();

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::size_t max_body = kMaxReplyBody;
};

using HttpOutcome = std::variant<HttpResponse, HttpFailure>;

// A body received whole into a descriptor.
struct StreamedBody {
  long status = 0;
  std::uint64_t bytes = 0;
};
using StreamOutcome = std::variant<StreamedBody, HttpFailure>;

// Answers the host name of a URL; the agent asks it for every connection.
using UrlResolver = std::function<ResolveAnswer(std::string_view url, std::chrono::milliseconds limit)>;
// Whether a redirect may lead to a host; empty: to any host.
using RedirectFilter = std::function<bool(std::string_view host)>;

// Where a streamed body goes; defined with the agent.
struct BodySink;

class HttpAgent {
 public:
  HttpAgent(AgentSettings settings, UrlResolver resolver, RedirectFilter redirect_filter = {});
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // Blocking; safe to call from several threads at once.
  HttpOutcome send(const HttpRequest& request);
  // GET `url` over https only (every redirect hop included), writing the
  // body in chunks to `fd`. Succeeds only for a 2xx answer whose whole body
  // arrived: a body (or a Content-Length) above `max_bytes`, one shorter
  // than its Content-Length, any other status and a low-speed abort fail.
  // The body is passed on as sent (no content coding is asked for).
  StreamOutcome stream(const std::string& url, int fd, std::uint64_t max_bytes);

  const AgentSettings& settings() const { return settings_; }

 private:
  struct Handle;
  struct HandleDeleter {
    void operator()(Handle* handle) const;
  };
  using HandlePtr = std::unique_ptr<Handle, HandleDeleter>;
  struct Idle {
    HandlePtr handle;
    std::string key;
    std::chrono::steady_clock::time_point since;
  };
  HttpOutcome exchange(const HttpRequest& request, BodySink* sink);
  HandlePtr checkout(const std::string& key);
  void checkin(HandlePtr handle, const std::string& key);

  AgentSettings settings_;
  UrlResolver resolver_;
  RedirectFilter redirect_filter_;
  std::mutex mu_;
  std::deque<Idle> idle_;
};

// The process-wide agent for flag images, built on first use.
std::shared_ptr<HttpAgent> default_http_agent();

}  // namespace ravu::desktop
