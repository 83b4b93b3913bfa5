#include "api/api_resolver.h"

#include <condition_variable>
#include <cstring>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

#include "api/http_agent.h"
#include "ravu/unicode.h"

namespace ravu::desktop {
namespace {

constexpr std::size_t kMaxAddresses = 16;

ResolveAnswer getaddrinfo_answer(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) return {{}, ::gai_strerror(rc)};
  ResolveAnswer answer;
  for (addrinfo* ai = list; ai && answer.addresses.size() < kMaxAddresses; ai = ai->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
      answer.addresses.push_back({text, port});
  }
  ::freeaddrinfo(list);
  return answer;
}

// Brackets of an IPv6 URL host are not part of the name.
std::string_view bare_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

ResolveAnswer resolve_with_system(const std::string& host, int port, std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return getaddrinfo_answer(host, port);
  // getaddrinfo has no time limit of its own: run it aside and stop waiting
  // at the limit; the lookup then ends by itself and frees its state.
  struct Job {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    ResolveAnswer answer;
  };
  auto job = std::make_shared<Job>();
  try {
    std::thread([job, host, port] {
      ResolveAnswer answer = getaddrinfo_answer(host, port);
      std::lock_guard lock(job->mu);
      job->answer = std::move(answer);
      job->done = true;
      job->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return {{}, "no thread for the name lookup"};
  }
  std::unique_lock lock(job->mu);
  if (!job->cv.wait_for(lock, limit, [&] { return job->done; }))
    return {{}, "name lookup timed out after " + std::to_string(limit.count()) + " milliseconds"};
  return std::move(job->answer);
}

ResolveAnswer resolve_url_with_system(std::string_view url, std::chrono::milliseconds limit) {
  auto parts = split_url(url);
  if (!parts) return {{}, "no host in the URL"};
  return resolve_with_system(std::string(bare_host(parts->host)), parts->port, limit);
}

ApiResolver::ApiResolver(SystemResolver inner, SharedResolverCache cached, std::vector<BackendHost> hosts,
                         std::shared_ptr<const std::atomic<bool>> both_backends_failed)
    : inner_(std::move(inner)),
      cached_(std::move(cached)),
      hosts_(std::move(hosts)),
      both_backends_failed_(std::move(both_backends_failed)) {}

const BackendHost* ApiResolver::backend_host(std::string_view host) const {
  for (const auto& h : hosts_)
    if (unicode::ascii_iequals(h.name, host)) return &h;
  return nullptr;
}

bool ApiResolver::is_backend_host(std::string_view host) const { return backend_host(host) != nullptr; }

ResolveAnswer ApiResolver::resolve(std::string_view url, std::chrono::milliseconds limit) const {
  auto parts = split_url(url);
  if (!parts) return {{}, "no host in the URL"};
  std::string host(bare_host(parts->host));
  const BackendHost* backend = backend_host(host);
  if (!backend) return inner_(host, parts->port, limit);
  if (!both_backends_failed_->load(std::memory_order_relaxed))
    return {{SocketAddress{backend->address, parts->port}}, {}};
  ResolveAnswer answer = inner_(host, parts->port, limit);
  if (answer.ok()) {
    if (!answer.addresses.empty()) {
      std::lock_guard lock(cached_->mu);
      cached_->by_host[backend->name] = answer.addresses.front().ip;
    }
    return answer;
  }
  std::lock_guard lock(cached_->mu);
  auto it = cached_->by_host.find(backend->name);
  if (it == cached_->by_host.end()) return answer;
  return {{SocketAddress{it->second, parts->port}}, {}};
}

std::ostream& operator<<(std::ostream& out, const ApiResolver& resolver) {
  out << "ApiResolver { inner: SystemResolver, cached: {";
  std::lock_guard lock(resolver.cached_->mu);
  bool first = true;
  for (const auto& [host, ip] : resolver.cached_->by_host) {
    out << (first ? " " : ", ") << host << ": " << ip;
    first = false;
  }
  out << (first ? "} }" : " } }");
  return out;
}

}  // namespace ravu::desktop
