// A small blocking HTTPS client over libcurl: https only (redirects too),
// the system trust store with host-name verification, proxies from the
// environment, and a pool of idle connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ravu::core {

struct HttpsOptions {
  std::chrono::milliseconds total_timeout{30000};  // connect to end of body
  std::chrono::milliseconds connect_timeout{0};    // 0: libcurl's default
  std::chrono::seconds idle_keep{30};              // pooled connections idle at most
  std::size_t idle_per_host = 2;
  std::size_t max_body = 10 * 1024 * 1024;         // a longer body fails
};

struct HttpsResponse {
  bool ok = false;     // the transfer completed (any status)
  long status = 0;
  std::string body;
  std::string error;   // libcurl's text when !ok
};

class HttpsClient {
 public:
  explicit HttpsClient(HttpsOptions options = {});
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // Safe to call from several threads at once.
  HttpsResponse get(const std::string& url,
                    const std::vector<std::pair<std::string, std::string>>& headers = {});

 private:
  HttpsOptions options_;
  std::mutex lock_;
  std::map<std::string, std::vector<void*>> idle_;  // origin -> idle CURL handles
};

}  // namespace ravu::core
