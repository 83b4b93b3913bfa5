#include "api/http_agent.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ravu/unicode.h"

namespace ravu::desktop {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlUrl {
  CURLU* u = curl_url();
  ~CurlUrl() { curl_url_cleanup(u); }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(u, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string text(out);
    curl_free(out);
    return text;
  }
};

}  // namespace

// A streamed body's descriptor, its limit and what arrived.
struct BodySink {
  int fd = -1;
  std::uint64_t max_bytes = 0;
  std::uint64_t written = 0;
  std::optional<std::uint64_t> declared;  // Content-Length of the final answer
  std::string write_error;
};

namespace {

// The response currently being received by one hop.
struct Transfer {
  enum class Stop { None, StatusFailure, Redirect, TooLarge, HeadTimeout, WriteFailed };

  const AgentSettings* settings = nullptr;
  std::size_t max_body = 0;
  long status = 0;
  bool head_done = false;
  std::string location;
  std::string body;
  BodySink* sink = nullptr;  // set: the body goes there, only 2xx is taken
  std::optional<std::uint64_t> content_length;
  Stop stop = Stop::None;
  std::optional<Clock::time_point> sent_at;
};

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new response head (an interim 1xx may come first).
    t->status = 0;
    t->location.clear();
    t->content_length.reset();
    t->head_done = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4) {
      long code = 0;
      bool digits = true;
      for (size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') digits = false;
        code = code * 10 + (line[i] - '0');
      }
      if (digits) t->status = code;
    }
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    if (t->status >= 100 && t->status < 200) return n;  // interim response
    t->head_done = true;
    if (t->status >= 400 && t->status <= 599) {
      t->stop = Transfer::Stop::StatusFailure;
      return 0;
    }
    if (is_followed_redirect(t->status) && !t->location.empty()) {
      t->stop = Transfer::Stop::Redirect;
      return 0;
    }
    if (t->sink) {
      if (t->status < 200 || t->status > 299) {
        t->stop = Transfer::Stop::StatusFailure;
        return 0;
      }
      t->sink->declared = t->content_length;
      if (t->content_length && *t->content_length > t->sink->max_bytes) {
        t->stop = Transfer::Stop::TooLarge;
        return 0;
      }
    }
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && unicode::ascii_iequals(line.substr(0, colon), "location")) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t'))
      value.remove_suffix(1);
    t->location = std::string(value);
  } else if (colon != std::string_view::npos && unicode::ascii_iequals(line.substr(0, colon), "content-length")) {
    std::string_view value = unicode::trim(line.substr(colon + 1));
    std::uint64_t length = 0;
    bool digits = !value.empty() && value.size() <= 19;
    for (char c : value) {
      if (c < '0' || c > '9') digits = false;
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits) t->content_length = length;
  }
  return n;
}

// Writes all of `data`, retrying interrupted and short writes.
std::string write_fully(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (BodySink* sink = t->sink) {
    if (sink->written + n > sink->max_bytes) {
      t->stop = Transfer::Stop::TooLarge;
      return 0;
    }
    sink->write_error = write_fully(sink->fd, data, n);
    if (!sink->write_error.empty()) {
      t->stop = Transfer::Stop::WriteFailed;
      return 0;
    }
    sink->written += n;
    return n;
  }
  if (t->body.size() + n > t->max_body) {
    t->stop = Transfer::Stop::TooLarge;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

int on_prereq(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->sent_at = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  auto head = t->settings->head;
  if (head.count() > 0 && t->sent_at && !t->head_done && Clock::now() - *t->sent_at > head) {
    t->stop = Transfer::Stop::HeadTimeout;
    return 1;
  }
  return 0;
}

curl_socket_t open_socket(void*, curlsocktype, struct curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string curl_text(CURLcode rc, const char* errbuf) {
  if (errbuf[0]) {
    std::string text(errbuf);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  return curl_easy_strerror(rc);
}

HttpFailure transport(std::string description) { return HttpFailure{0, std::move(description)}; }

std::string pool_key(const UrlParts& parts) {
  return unicode::ascii_lower(parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port));
}

std::string resolve_entry(const UrlParts& parts, const std::vector<SocketAddress>& addresses) {
  std::string entry = parts.host + ":" + std::to_string(parts.port) + ":";
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i) entry += ',';
    bool v6 = addresses[i].ip.find(':') != std::string::npos;
    entry += v6 ? "[" + addresses[i].ip + "]" : addresses[i].ip;
  }
  return entry;
}

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  void add(const std::string& s) { list = curl_slist_append(list, s.c_str()); }
};

std::optional<std::string> follow_location(const std::string& current, const std::string& location) {
  CurlUrl url;
  if (curl_url_set(url.u, CURLUPART_URL, current.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(url.u, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  return url.get(CURLUPART_URL);
}

}  // namespace

std::optional<UrlParts> split_url(std::string_view text) {
  global_init();
  CurlUrl url;
  std::string owned(text);
  if (curl_url_set(url.u, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto scheme = url.get(CURLUPART_SCHEME);
  auto host = url.get(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  UrlParts parts{unicode::ascii_lower(*scheme), *host, 0};
  if (auto port = url.get(CURLUPART_PORT)) {
    parts.port = std::atoi(port->c_str());
  } else {
    parts.port = parts.scheme == "http" ? 80 : 443;
  }
  return parts;
}

AgentSettings base_agent_config(AgentSettings config) {
  config.user_agent = "RavuConnect/1.0";
  return config;
}

AgentSettings backend_agent_settings() {
  AgentSettings s;
  s.total = std::chrono::seconds(15);
  s.connect = std::chrono::seconds(6);
  s.head = std::chrono::seconds(10);
  s.max_idle = 8;
  s.max_idle_per_host = 4;
  s.idle_age = std::chrono::seconds(60);
  return base_agent_config(s);
}

AgentSettings flag_agent_settings() {
  AgentSettings s;
  s.total = std::chrono::seconds(10);
  s.max_idle = 10;
  s.max_idle_per_host = 3;
  s.idle_age = std::chrono::seconds(15);
  return base_agent_config(s);
}

// One pooled transfer slot: a multi handle keeps the connection between
// transfers of its easy handle.
struct HttpAgent::Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

void HttpAgent::HandleDeleter::operator()(Handle* handle) const {
  if (handle->multi && handle->easy) curl_multi_remove_handle(handle->multi, handle->easy);
  if (handle->easy) curl_easy_cleanup(handle->easy);
  if (handle->multi) curl_multi_cleanup(handle->multi);
  delete handle;
}

namespace {

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      int fd = std::atoi(entry->d_name);
      if (fd != own) fds.push_back(fd);
    }
    ::closedir(dir);
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

// libcurl makes the wake-up socket pair of a multi handle without
// close-on-exec; children started later must not inherit it.
void mark_new_sockets_cloexec(const std::vector<int>& before) {
  for (int fd : open_descriptors()) {
    if (std::binary_search(before.begin(), before.end(), fd)) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

bool is_address_literal(std::string_view host) {
  if (host.starts_with('[')) return true;
  std::string text(host);
  in_addr v4{};
  return ::inet_pton(AF_INET, text.c_str(), &v4) == 1;
}

// Drives one transfer; the short poll keeps the head limit close to exact.
CURLcode perform(CURLM* multi, CURL* easy) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  int running = 1;
  CURLMcode mc = CURLM_OK;
  while (running && mc == CURLM_OK) {
    mc = curl_multi_perform(multi, &running);
    if (running && mc == CURLM_OK) mc = curl_multi_poll(multi, nullptr, 0, 50, nullptr);
  }
  CURLcode rc = mc == CURLM_OK ? CURLE_OK : CURLE_FAILED_INIT;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) rc = msg->data.result;
  }
  curl_multi_remove_handle(multi, easy);
  return rc;
}

}  // namespace

HttpAgent::HttpAgent(AgentSettings settings, UrlResolver resolver, RedirectFilter redirect_filter)
    : settings_(std::move(settings)), resolver_(std::move(resolver)), redirect_filter_(std::move(redirect_filter)) {
  global_init();
}

HttpAgent::~HttpAgent() = default;

HttpAgent::HandlePtr HttpAgent::checkout(const std::string& key) {
  std::vector<HandlePtr> expired;
  HandlePtr found;
  {
    std::lock_guard lock(mu_);
    auto now = Clock::now();
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (now - it->since > settings_.idle_age) {
        expired.push_back(std::move(it->handle));
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
    // The most recently used handle for the host holds the freshest connection.
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
      if (it->key == key) {
        found = std::move(it->handle);
        idle_.erase(std::next(it).base());
        break;
      }
    }
  }
  if (found) return found;
  HandlePtr fresh(new Handle);
  std::vector<int> before = open_descriptors();
  fresh->multi = curl_multi_init();
  mark_new_sockets_cloexec(before);
  fresh->easy = curl_easy_init();
  if (!fresh->multi || !fresh->easy) return nullptr;
  curl_multi_setopt(fresh->multi, CURLMOPT_MAXCONNECTS, 1L);
  return fresh;
}

void HttpAgent::checkin(HandlePtr handle, const std::string& key) {
  std::vector<HandlePtr> dropped;
  {
    std::lock_guard lock(mu_);
    idle_.push_back({std::move(handle), key, Clock::now()});
    size_t same = static_cast<size_t>(
        std::count_if(idle_.begin(), idle_.end(), [&](const Idle& i) { return i.key == key; }));
    for (auto it = idle_.begin(); same > settings_.max_idle_per_host && it != idle_.end();) {
      if (it->key == key) {
        dropped.push_back(std::move(it->handle));
        it = idle_.erase(it);
        --same;
      } else {
        ++it;
      }
    }
    while (idle_.size() > settings_.max_idle) {
      dropped.push_back(std::move(idle_.front().handle));
      idle_.pop_front();
    }
  }
  // Closing connections happens outside the lock.
}

HttpOutcome HttpAgent::send(const HttpRequest& request) { return exchange(request, nullptr); }

StreamOutcome HttpAgent::stream(const std::string& url, int fd, std::uint64_t max_bytes) {
  BodySink sink;
  sink.fd = fd;
  sink.max_bytes = max_bytes;
  HttpRequest request;
  request.url = url;
  HttpOutcome outcome = exchange(request, &sink);
  if (auto* failure = std::get_if<HttpFailure>(&outcome)) return *failure;
  const HttpResponse& response = std::get<HttpResponse>(outcome);
  if (!sink.write_error.empty()) return transport("Write failed: " + sink.write_error);
  if (!response.body_error.empty()) return transport(response.body_error);
  if (sink.declared && sink.written != *sink.declared)
    return transport("Body of " + std::to_string(sink.written) + " bytes, " + std::to_string(*sink.declared) +
                     " announced");
  return StreamedBody{response.status, sink.written};
}

HttpOutcome HttpAgent::exchange(const HttpRequest& request, BodySink* sink) {
  const auto start = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (settings_.total.count() > 0) deadline = start + settings_.total;
  auto timed_out = [&] {
    return transport("Operation timed out after " + std::to_string(settings_.total.count()) + " milliseconds");
  };

  std::string url = request.url;
  std::string method = request.method;
  std::string body = request.body;
  std::vector<std::string> headers = request.headers;

  for (int hop = 0;; ++hop) {
    auto parts = split_url(url);
    if (!parts) return transport("URL rejected: " + url);
    // Addresses that come from a server must not open any other protocol.
    if (parts->scheme != "https" && parts->scheme != "http")
      return transport("Protocol \"" + parts->scheme + "\" not supported");
    // A streamed download may not leave https, not even for one hop.
    if (sink && parts->scheme != "https") return transport("Refused a plain http address: " + url);
    if (hop > 0 && redirect_filter_ && !redirect_filter_(parts->host))
      return transport("Redirect to " + parts->host + " refused");

    milliseconds remaining{0};
    if (deadline) {
      remaining = std::chrono::duration_cast<milliseconds>(*deadline - Clock::now());
      if (remaining.count() <= 0) return timed_out();
    }

    SList resolve;
    if (resolver_ && !is_address_literal(parts->host)) {
      ResolveAnswer answer = resolver_(url, remaining);
      if (!answer.ok()) return transport("Could not resolve host: " + parts->host + " (" + answer.error + ")");
      if (answer.addresses.empty()) return transport("Could not resolve host: " + parts->host);
      // A reused handle keeps earlier entries in its cache: replace them.
      resolve.add("-" + parts->host + ":" + std::to_string(parts->port));
      resolve.add(resolve_entry(*parts, answer.addresses));
      if (deadline) {
        remaining = std::chrono::duration_cast<milliseconds>(*deadline - Clock::now());
        if (remaining.count() <= 0) return timed_out();
      }
    }

    SList header_list;
    for (const auto& h : headers) header_list.add(h);
    header_list.add("Expect:");

    const std::string key = pool_key(*parts);
    HandlePtr handle = checkout(key);
    if (!handle) return transport("Out of memory");
    CURL* h = handle->easy;
    curl_easy_reset(h);

    Transfer t;
    t.settings = &settings_;
    t.max_body = request.max_body;
    t.sink = sink;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (!settings_.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    // A streamed body is kept as sent, so its length is the announced one.
    if (!sink) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (settings_.low_speed_time.count() > 0) {
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, settings_.low_speed_bytes);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.low_speed_time.count()));
    }
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(settings_.idle_age.count()));
    if (settings_.connect.count() > 0)
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect.count()));
    if (deadline) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    if (!settings_.ca_file.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, settings_.ca_file.c_str());
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (resolve.list) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.list);
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_prereq);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);

    CURLcode rc = perform(handle->multi, h);
    // Nothing of this hop may stay pointed at by the pooled handle.
    curl_easy_reset(h);
    checkin(std::move(handle), key);

    if (t.stop == Transfer::Stop::StatusFailure) return HttpFailure{t.status, {}};
    if (t.stop == Transfer::Stop::Redirect) {
      if (hop >= settings_.max_redirects)
        return transport("Maximum (" + std::to_string(settings_.max_redirects) + ") redirects followed");
      auto next = follow_location(url, t.location);
      if (!next) return transport("Redirect to an invalid location: " + t.location);
      // As browsers do: See Other, and Moved/Found after a POST, continue as GET.
      if (t.status == 303 || ((t.status == 301 || t.status == 302) && method == "POST")) {
        method = "GET";
        body.clear();
        std::erase_if(headers, [](const std::string& hd) {
          return unicode::ascii_lower(hd).starts_with("content-type:");
        });
      }
      url = std::move(*next);
      continue;
    }
    if (!t.head_done) {
      if (t.stop == Transfer::Stop::HeadTimeout)
        return transport("No response head within " + std::to_string(settings_.head.count()) + " milliseconds");
      if (rc == CURLE_OK) return transport("Connection closed before the response head");
      return transport(curl_text(rc, errbuf));
    }
    HttpResponse response;
    response.status = t.status;
    response.body = std::move(t.body);
    if (t.stop == Transfer::Stop::TooLarge)
      response.body_error = "Response body larger than " +
                            std::to_string(sink ? sink->max_bytes : request.max_body) + " bytes";
    else if (t.stop == Transfer::Stop::WriteFailed)
      response.body_error = "Write failed: " + (sink ? sink->write_error : std::string());
    else if (rc != CURLE_OK)
      response.body_error = curl_text(rc, errbuf);
    return response;
  }
}

std::shared_ptr<HttpAgent> default_http_agent() {
  static const std::shared_ptr<HttpAgent> agent =
      std::make_shared<HttpAgent>(flag_agent_settings(), resolve_url_with_system);
  return agent;
}

}  // namespace ravu::desktop
