#include "net/https_client.h"

#include <mutex>

#include <curl/curl.h>
#include <sys/socket.h>

namespace ravu::core {

namespace {

struct BodySink {
  std::string* body;
  std::size_t limit;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  if (sink->body->size() + bytes > sink->limit) return 0;  // fails the transfer
  sink->body->append(data, bytes);
  return bytes;
}

// "https://host:port" of a URL, the key of its idle handles.
std::string origin_of(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  const auto host_end = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, host_end);
}

// libcurl opens its sockets without close-on-exec; pooled connections would
// otherwise leak into every program the core starts. (Its internal wake-up
// socket pair cannot be reached: spawners close inherited descriptors.)
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpsClient::HttpsClient(HttpsOptions options) : options_(options) { global_init(); }

HttpsClient::~HttpsClient() {
  for (auto& [origin, handles] : idle_)
    for (void* handle : handles) curl_easy_cleanup(static_cast<CURL*>(handle));
}

HttpsResponse HttpsClient::get(const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& headers) {
  HttpsResponse response;
  const std::string origin = origin_of(url);
  CURL* curl = nullptr;
  {
    std::lock_guard guard(lock_);
    auto it = idle_.find(origin);
    if (it != idle_.end() && !it->second.empty()) {
      curl = static_cast<CURL*>(it->second.back());
      it->second.pop_back();
    }
  }
  if (curl == nullptr) curl = curl_easy_init();
  if (curl == nullptr) {
    response.error = "curl_easy_init failed";
    return response;
  }
  // A reset keeps the handle's connection cache, which is the pool.
  curl_easy_reset(curl);

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : headers)
    header_list = curl_slist_append(header_list, (name + ": " + value).c_str());

  BodySink sink{&response.body, options_.max_body};
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  if (options_.connect_timeout.count() > 0)
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(options_.idle_keep.count()));
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 2L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  if (header_list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);

  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(header_list);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);

  if (code == CURLE_OK) {
    response.ok = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    std::lock_guard guard(lock_);
    auto& handles = idle_[origin];
    if (handles.size() < options_.idle_per_host) {
      handles.push_back(curl);
      curl = nullptr;
    }
  } else {
    response.error = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    response.body.clear();
  }
  if (curl != nullptr) curl_easy_cleanup(curl);
  return response;
}

}  // namespace ravu::core
