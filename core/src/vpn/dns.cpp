#include "vpn/dns.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "log.h"
#include "net/https_client.h"
#include "ravu/build_settings.h"
#include "ravu/json_read.h"
#include "vpn/sysdns.h"

namespace ravu::core {

namespace {

// Several senders, one receiver; a text sent after the receiver has given
// up is dropped with the channel.
class TextChannel {
 public:
  void send(std::string text) {
    {
      std::lock_guard guard(lock_);
      items_.push_back(std::move(text));
    }
    ready_.notify_one();
  }

  std::optional<std::string> receive_until(std::chrono::steady_clock::time_point end) {
    std::unique_lock guard(lock_);
    if (!ready_.wait_until(guard, end, [&] { return !items_.empty(); })) return std::nullopt;
    std::string text = std::move(items_.front());
    items_.pop_front();
    return text;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> items_;
};

HttpsClient& doh_http_agent() {
  // Never destroyed: look-up threads that were given up on may still use it.
  static HttpsClient* agent = new HttpsClient(HttpsOptions{
      .total_timeout = std::chrono::seconds(6),
      .connect_timeout = std::chrono::seconds(4),
      .idle_keep = std::chrono::seconds(30),
      .idle_per_host = 2,
      .max_body = 10 * 1024 * 1024,
  });
  return *agent;
}

void doh_lookup_thread(std::string url, std::shared_ptr<TextChannel> sender) {
  std::string address;
  auto response = doh_http_agent().get(url, {{"Accept", "application/dns-json"}});
  if (response.ok && response.status == 200) address = doh_answer_address(response.body);
  sender->send(std::move(address));
}

void system_lookup_thread(std::string host, std::shared_ptr<TextChannel> sender) {
  std::string address;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // A name with a NUL byte cannot be resolved; cut at it, it would name
  // another host.
  if (host.find('\0') == std::string::npos &&
      ::getaddrinfo(host.c_str(), "0", &hints, &list) == 0) {
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET) continue;
      Ipv4 bytes;
      std::memcpy(bytes.data(), &reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
      address = format_ipv4(bytes);
      break;
    }
    ::freeaddrinfo(list);
  }
  sender->send(std::move(address));
}

bool start_thread(void (*body)(std::string, std::shared_ptr<TextChannel>), std::string arg,
                  std::shared_ptr<TextChannel> sender) {
  try {
    std::thread(body, std::move(arg), std::move(sender)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

std::string encode_query_host(std::string_view host) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : host) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string doh_primary_url(std::string_view encoded_host) {
  return "https://" + std::string(build::kDohPrimaryHost) + "/resolve?name=" +
         std::string(encoded_host) + "&type=A";
}

std::string doh_secondary_url(std::string_view encoded_host) {
  return "https://" + std::string(build::kDohSecondaryHost) + "/dns-query?name=" +
         std::string(encoded_host) + "&type=A";
}

std::string doh_answer_address(std::string_view body) {
  struct Answer {
    std::int64_t type = 0;
    std::string data;
  };
  auto parsed = json::read(body, [](json::Reader& reader) {
    std::vector<Answer> answers;
    reader.read_record("struct DohResponse", {"Answer"}, [&](std::size_t) {
      reader.read_seq([&] {
        Answer answer;
        reader.read_record("struct DohAnswer", {"type", "data"}, [&](std::size_t field) {
          if (field == 0)
            answer.type = reader.read_i64();
          else
            answer.data = reader.read_string();
        });
        answers.push_back(std::move(answer));
      });
    });
    return answers;
  });
  if (!parsed.ok()) return "";
  for (const auto& answer : *parsed.value)
    if (answer.type == 1 && answer.data.size() <= 15 && parse_dotted_ipv4(answer.data))
      return answer.data;
  return "";
}

std::optional<std::string> ServerAddressCache::lookup(const std::string& host,
                                                      Clock::time_point now) {
  std::lock_guard guard(lock_);
  auto it = entries_.find(host);
  if (it == entries_.end() || now - it->second.stored >= kTtl) return std::nullopt;
  return it->second.address;
}

void ServerAddressCache::store(const std::string& host, const std::string& address,
                               Clock::time_point now) {
  std::lock_guard guard(lock_);
  if (entries_.size() >= kLimit) {
    std::erase_if(entries_, [&](const auto& item) { return now - item.second.stored >= kTtl; });
    if (entries_.size() >= kLimit) entries_.clear();
  }
  entries_[host] = Entry{address, now};
}

std::size_t ServerAddressCache::size() {
  std::lock_guard guard(lock_);
  return entries_.size();
}

void ServerAddressCache::clear() {
  std::lock_guard guard(lock_);
  entries_.clear();
}

ServerAddressCache& server_address_cache() {
  static ServerAddressCache* cache = new ServerAddressCache;
  return *cache;
}

void preresolve_server(nlohmann::json& outbound, const PreresolveTimings& timings) {
  if (!outbound.is_object()) return;
  auto server = outbound.find("server");
  if (server == outbound.end() || !server->is_string()) return;
  const std::string host = server->get<std::string>();
  if (host.empty() || parse_ip_address(host)) return;

  std::optional<std::string> address =
      server_address_cache().lookup(host, ServerAddressCache::Clock::now());
  if (!address) {
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + timings.overall;
    const std::string encoded = encode_query_host(host);
    auto race = std::make_shared<TextChannel>();
    int running = 0;
    running += start_thread(doh_lookup_thread, doh_primary_url(encoded), race) ? 1 : 0;
    running += start_thread(doh_lookup_thread, doh_secondary_url(encoded), race) ? 1 : 0;
    const auto race_end = started + timings.doh_race;
    for (int i = 0; i < running && !address; ++i) {
      auto result = race->receive_until(race_end);
      if (!result) break;
      if (!result->empty()) address = std::move(*result);
    }
    if (!address) {
      auto fallback = std::make_shared<TextChannel>();
      if (start_thread(system_lookup_thread, host, fallback)) {
        auto result = fallback->receive_until(deadline);
        if (result && !result->empty()) address = std::move(*result);
      }
    }
    if (!address) {
      log_vpn("⚠️ Предразрешение адреса сервера не удалось — ядро попробует само.");
      return;
    }
    server_address_cache().store(host, *address, ServerAddressCache::Clock::now());
  }

  auto tls = outbound.find("tls");
  if (tls != outbound.end() && tls->is_object() && !tls->contains("server_name"))
    (*tls)["server_name"] = host;
  outbound["server"] = *address;
}

}  // namespace ravu::core
