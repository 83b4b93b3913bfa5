#include "api/api_client.h"

#include <chrono>
#include <limits>

#include "linux/file_io.h"
#include "linux/log.h"
#include "ravu/build_settings.h"
#include "ravu/unicode.h"
#include "store/paths.h"

namespace ravu::desktop {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

std::string host_of(const std::string& base) {
  auto parts = split_url(base);
  return parts ? unicode::ascii_lower(parts->host) : std::string();
}

}  // namespace

BackendEndpoints BackendEndpoints::built_in() {
  return {std::string("https://") + build::kWebsiteHost, std::string("https://") + build::kApiHost,
          build::kWebsiteAddress, build::kApiAddress};
}

std::uint64_t unix_now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::uint64_t parse_backend_fallback(std::string_view text, std::uint64_t now) {
  std::string_view digits = unicode::trim(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return 0;
    auto d = static_cast<std::uint64_t>(ch - '0');
    if (value > (kMax - d) / 10) return 0;
    value = value * 10 + d;
  }
  // A window reaches at most 600 s ahead; anything further is not ours.
  if (value > saturating_add(now, kFallbackWindowSeconds)) return 0;
  return value;
}

std::uint64_t load_backend_fallback(const std::string& path, std::uint64_t now) {
  if (path.empty()) return 0;
  auto bytes = read_file_bytes(path);
  if (!bytes || !unicode::is_valid_utf8(*bytes)) return 0;
  return parse_backend_fallback(*bytes, now);
}

ApiClient::ApiClient(ApiClientOptions options, SharedResolverCache cache)
    : options_(std::move(options)), cache_(std::move(cache)) {
  agent_ = build_http_agent();
}

std::shared_ptr<ApiResolver> ApiClient::make_resolver() const {
  std::vector<BackendHost> hosts{{host_of(options_.endpoints.website_base), options_.endpoints.website_address},
                                 {host_of(options_.endpoints.api_base), options_.endpoints.api_address}};
  return std::make_shared<ApiResolver>(options_.system_resolver, cache_, std::move(hosts), both_failed_);
}

std::shared_ptr<HttpAgent> ApiClient::build_http_agent() const {
  auto resolver = make_resolver();
  // Redirects may lead only to the two backend hosts.
  return std::make_shared<HttpAgent>(
      options_.agent,
      [resolver](std::string_view url, std::chrono::milliseconds limit) { return resolver->resolve(url, limit); },
      [resolver](std::string_view host) { return resolver->is_backend_host(host); });
}

std::shared_ptr<HttpAgent> ApiClient::build_download_agent(AgentSettings settings) const {
  auto resolver = make_resolver();
  settings.ca_file = options_.agent.ca_file;
  return std::make_shared<HttpAgent>(
      std::move(settings),
      [resolver](std::string_view url, std::chrono::milliseconds limit) { return resolver->resolve(url, limit); });
}

std::shared_ptr<HttpAgent> ApiClient::http_agent() const {
  std::shared_lock lock(agent_mu_);
  return agent_;
}

void ApiClient::reset_http_agent() {
  auto fresh = build_http_agent();
  std::unique_lock lock(agent_mu_);
  agent_.swap(fresh);
  lock.unlock();
  // `fresh` now holds the old agent; it goes when the last request using it ends.
}

void ApiClient::ensure_loaded() {
  std::call_once(loaded_, [this] {
    fallback_until_.store(load_backend_fallback(options_.fallback_file, options_.now_seconds()),
                          std::memory_order_relaxed);
  });
}

std::uint64_t ApiClient::backend_fallback_until() {
  ensure_loaded();
  return fallback_until_.load(std::memory_order_relaxed);
}

std::string ApiClient::preferred_backend_base() {
  return backend_fallback_until() > options_.now_seconds() ? api_base() : website_base();
}

void ApiClient::set_backend_fallback(bool on) {
  ensure_loaded();
  std::uint64_t value = on ? saturating_add(options_.now_seconds(), kFallbackWindowSeconds) : 0;
  fallback_until_.store(value, std::memory_order_relaxed);
  if (options_.fallback_file.empty()) return;
  // A failed write leaves the value in memory for this run.
  std::string error = write_file_atomic(options_.fallback_file, std::to_string(value));
  if (!error.empty()) {
    const std::string& path = options_.fallback_file;
    log_ravu(path.substr(path.rfind('/') + 1) + " не сохранён: " + error);
  }
}

}  // namespace ravu::desktop
