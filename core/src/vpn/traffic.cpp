#include "vpn/traffic.h"

#include <mutex>

#include <curl/curl.h>
#include <sys/socket.h>

#include "ravu/json_read.h"
#include "vpn/service_state.h"

namespace ravu::core {
namespace {

constexpr long kRequestTimeoutMs = 4000;
constexpr std::size_t kBodyLimit = 10 * 1024 * 1024;
constexpr std::uint16_t kDefaultControlPort = 9787;

struct Body {
  std::string bytes;
  bool too_long = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  std::size_t n = size * count;
  if (body->bytes.size() + n > kBodyLimit) {
    body->too_long = true;
    return 0;  // makes libcurl fail the transfer
  }
  body->bytes.append(data, n);
  return n;
}

// libcurl's own sockets are inherited by programs started later; the
// engine of a later run must not hold a connection to this one.
curl_socket_t open_cloexec_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

nlohmann::json failure_result() { return {{"down", 0}, {"ok", false}, {"up", 0}}; }

}  // namespace

struct ControlClient::Impl {
  std::mutex lock;
  CURL* curl = nullptr;
};

ControlClient::ControlClient() : impl_(std::make_unique<Impl>()) {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl_->curl = curl_easy_init();
}

ControlClient::~ControlClient() {
  if (impl_->curl) curl_easy_cleanup(impl_->curl);
}

namespace {

std::optional<std::string> perform_get(CURL* curl, const std::string& url, const std::string& bearer) {
  Body body;
  std::string auth = "Authorization: Bearer " + bearer;
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  if (!headers) return std::nullopt;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // The control API is on loopback: a proxy from the environment must not
  // see it, nor the secret.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_cloexec_socket);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK || status != 200 || body.too_long) return std::nullopt;
  return std::move(body.bytes);
}

}  // namespace

std::optional<std::string> ControlClient::get(const std::string& url, const std::string& bearer) {
  // A call already under way must not eat into this one's 4 s: when the
  // shared handle is busy, this call gets a handle of its own.
  std::unique_lock lk(impl_->lock, std::try_to_lock);
  if (lk.owns_lock()) {
    if (!impl_->curl) return std::nullopt;
    curl_easy_reset(impl_->curl);
    return perform_get(impl_->curl, url, bearer);
  }
  CURL* own = curl_easy_init();
  if (!own) return std::nullopt;
  auto body = perform_get(own, url, bearer);
  curl_easy_cleanup(own);
  return body;
}

std::shared_ptr<ControlClient> make_control_client() { return std::make_shared<ControlClient>(); }

std::optional<Totals> parse_totals(std::string_view body) {
  auto result = json::read(body, [](json::Reader& r) {
    Totals totals;
    r.read_record("struct Totals", {"uploadTotal", "downloadTotal"}, [&](std::size_t field) {
      (field == 0 ? totals.upload_total : totals.download_total) = r.read_i64();
    });
    return totals;
  });
  return result.value;
}

nlohmann::json traffic_totals(ServiceState& state) {
  ControlApi api;
  {
    std::lock_guard lk(state.lock);
    if (!state.control_api) return failure_result();
    api = *state.control_api;
  }
  if (api.secret.empty() || !api.client) return failure_result();
  std::uint16_t port = api.port ? api.port : kDefaultControlPort;
  auto body = api.client->get("http://127.0.0.1:" + std::to_string(port) + "/connections", api.secret);
  if (!body) return failure_result();
  auto totals = parse_totals(*body);
  if (!totals) return failure_result();
  return {{"down", totals->download_total}, {"ok", true}, {"up", totals->upload_total}};
}

}  // namespace ravu::core
