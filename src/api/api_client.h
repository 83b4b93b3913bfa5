// The holder of the backend agent shared by the UI thread and every request
// thread, and the choice between the two backend hosts with its fallback
// window kept in backend.json.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "api/api_error.h"
#include "api/api_resolver.h"
#include "api/http_agent.h"
#include "store/paths.h"

namespace ravu::desktop {

// Base texts are a scheme and a host (tests add a port), without a path.
struct BackendEndpoints {
  std::string website_base;     // tried first outside the fallback window
  std::string api_base;         // tried first inside it
  std::string website_address;  // built-in IPv4 addresses of the two hosts
  std::string api_address;
  // The deployment's values from the build settings.
  static BackendEndpoints built_in();
};

// Whole seconds since 1970; 0 when the clock lies before 1970.
std::uint64_t unix_now_seconds();

// The fallback window lasts this long after it opens.
inline constexpr std::uint64_t kFallbackWindowSeconds = 600;

// The stored end of the fallback window, or 0 for a text that is not an
// unsigned decimal number or that lies more than 600 s after `now`.
std::uint64_t parse_backend_fallback(std::string_view text, std::uint64_t now);
// The same for backend.json at `path`; a missing or unreadable file gives 0.
std::uint64_t load_backend_fallback(const std::string& path, std::uint64_t now);

struct ApiClientOptions {
  BackendEndpoints endpoints = BackendEndpoints::built_in();
  std::string fallback_file = state_file_path("backend.json");  // empty: not kept
  AgentSettings agent = backend_agent_settings();
  SystemResolver system_resolver = resolve_with_system;
  std::function<std::uint64_t()> now_seconds = unix_now_seconds;
};

class ApiClient {
 public:
  // `cache` is created once at start-up and survives every agent rebuild.
  ApiClient(ApiClientOptions options, SharedResolverCache cache);

  // A copy of the current agent; a later rebuild does not disturb it.
  std::shared_ptr<HttpAgent> http_agent() const;
  // Builds a fresh agent (and so a fresh pool) and swaps it in.
  void reset_http_agent();
  std::shared_ptr<HttpAgent> build_http_agent() const;
  // An agent with other limits for downloads: this client's trusted
  // authorities and name resolution, redirects to any host.
  std::shared_ptr<HttpAgent> build_download_agent(AgentSettings settings) const;

  const std::string& website_base() const { return options_.endpoints.website_base; }
  const std::string& api_base() const { return options_.endpoints.api_base; }

  std::string preferred_backend_base();
  void set_backend_fallback(bool on);
  std::uint64_t backend_fallback_until();
  bool both_backends_failed() const { return both_failed_->load(std::memory_order_relaxed); }

  // Runs a one-attempt operation on the preferred base and, after a
  // transport failure, on the other one.
  template <class T>
  ApiResult<T> with_backend_choice(const std::function<ApiResult<T>(const std::string& base)>& attempt);

 private:
  void ensure_loaded();
  std::shared_ptr<ApiResolver> make_resolver() const;

  ApiClientOptions options_;
  SharedResolverCache cache_;
  std::shared_ptr<std::atomic<bool>> both_failed_ = std::make_shared<std::atomic<bool>>(false);
  std::once_flag loaded_;
  std::atomic<std::uint64_t> fallback_until_{0};
  mutable std::shared_mutex agent_mu_;
  std::shared_ptr<HttpAgent> agent_;
};

using SharedApiClient = std::shared_ptr<ApiClient>;

template <class T>
ApiResult<T> ApiClient::with_backend_choice(
    const std::function<ApiResult<T>(const std::string& base)>& attempt) {
  const std::uint64_t now = options_.now_seconds();
  const bool inside = backend_fallback_until() > now;
  const std::string& first = inside ? api_base() : website_base();
  const std::string& second = inside ? website_base() : api_base();
  ApiResult<T> result = attempt(first);
  if (result.ok() || result.error().kind != ApiErrorKind::Network) return result;
  ApiResult<T> retry = attempt(second);
  if (retry.ok()) {
    set_backend_fallback(!inside);
    return retry;
  }
  both_failed_->store(true, std::memory_order_relaxed);
  return result;
}

}  // namespace ravu::desktop
