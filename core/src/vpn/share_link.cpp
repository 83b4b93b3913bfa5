#include "vpn/share_link.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "ravu/ip_text.h"
#include "ravu/unicode.h"
#include "urlparse.h"

namespace ravu::core {
namespace {

using nlohmann::json;

constexpr std::string_view kUnsupported = "данный тип протокола не поддерживается клиентом";
constexpr std::string_view kNaiveQuic = "naive+quic не поддерживается — используйте naive+https";

// The uTLS fingerprints the engine knows; it compares them case-sensitively.
constexpr std::array<std::string_view, 15> kUtlsFingerprints = {
    "chrome",     "firefox",          "edge",   "safari",     "360",
    "qq",         "ios",              "android", "random",    "randomized",
    "chrome_psk", "chrome_psk_shuffle", "chrome_padding_psk_shuffle", "chrome_pq", "chrome_pq_psk"};
constexpr std::array<std::string_view, 4> kQuicCongestionControls = {"bbr", "bbr2", "cubic", "reno"};
constexpr std::string_view kVisionFlow = "xtls-rprx-vision";

enum class Scheme { Vless, Hysteria2, Hysteria, Naive };

// Puts the subject in guillemets after the prefix, e.g. prefix "транспорт " and "ws" give
// "транспорт «ws»".
std::string quoted(std::string_view prefix, std::string_view subject) {
  std::string out(prefix);
  out += "«";
  out += subject;
  out += "»";
  return out;
}

// The refusal carries a null JSON outbound together with the user's text.
OutboundResult refuse(std::string text) { return OutboundResult{json(), std::move(text)}; }

// A key that is present but empty counts as not set.
bool is_set(const ShareUrl& url, const char* key) {
  auto it = url.query.find(key);
  return it != url.query.end() && !it->second.empty();
}

// Only "1" or "true" in any case count; "yes" or "on" read as false.
bool is_flag(const ShareUrl& url, const char* key) {
  auto it = url.query.find(key);
  return it != url.query.end() && (it->second == "1" || unicode::ascii_iequals(it->second, "true"));
}

// Signed 64-bit decimal with an optional sign; nullopt when it does not parse.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  // from_chars takes no leading '+', so one is stripped by hand: "+5" gives 5, "-5" gives -5
  // through from_chars, and "+-5" and "++5" give nullopt.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // One sign at most: "+-5" is no number.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text such as "5x" and values outside 64 bits are both refused.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The engine reads the port as 16 bits and refuses 0; an empty text takes
// the scheme's default when it has one.
std::optional<std::string> check_port(const ShareUrl& url, std::optional<int> fallback,
                                      int* port) {
  // An empty port takes the fallback; without one the link is refused.
  if (url.port.empty()) {
    if (!fallback) return std::string("некорректная ссылка: нет порта сервера");
    *port = *fallback;
    return std::nullopt;
  }
  std::string_view digits = url.port;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  int value = 0;
  // Longer than five digits is refused without parsing; when no digit parses, value stays 0 and is
  // refused, e.g. "70000" and "ab" both fail.
  if (digits.size() <= 5) std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.size() > 5 || value < 1 || value > 65535)
    return quoted("некорректная ссылка: порт вне диапазона 1–65535: ", url.port);
  *port = value;
  return std::nullopt;
}

// Matched case-insensitively but returned in the table's spelling, so "Chrome" reaches the engine
// as "chrome".
std::optional<std::string> known_fingerprint(std::string_view fp) {
  for (auto name : kUtlsFingerprints)
    if (unicode::ascii_iequals(fp, name)) return std::string(name);
  return std::nullopt;
}

// 32 bytes in unpadded base64url are 43 characters of its alphabet.
bool is_reality_public_key(std::string_view key) {
  // 32 bytes are 256 bits; at 6 bits a character that rounds up to 43 characters.
  if (key.size() != 43) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// Up to 8 bytes in hex; a longer one crashes the engine.
bool is_reality_short_id(std::string_view sid) {
  // An even count of at most 16 hex digits; the empty text passes, since 0 is even.
  if (sid.size() % 2 != 0 || sid.size() > 16) return false;
  return std::all_of(sid.begin(), sid.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// No transport object is ever written, so only plain TCP can be served.
std::optional<std::string> vless_transport_error(const ShareUrl& url) {
  // A missing type, "tcp" or "raw", in any case, passes; anything else is refused.
  std::string transport = unicode::ascii_lower(query_value(url, "type"));
  if (transport.empty() || transport == "tcp" || transport == "raw") return std::nullopt;
  return quoted("транспорт ", transport) + " не поддерживается — нужен tcp (tls/reality)";
}

OutboundResult build_vless(const ShareUrl& url, int port) {
  json out = {{"type", "vless"},       {"tag", "proxy"},         {"server", url.host},
              {"server_port", port},   {"uuid", url.username}, {"packet_encoding", "xudp"}};
  // flow is written only when given, and only the vision flow is accepted.
  if (is_set(url, "flow")) {
    std::string flow = query_value(url, "flow");
    if (flow != kVisionFlow)
      return refuse(quoted("некорректная ссылка: неизвестный flow ", flow) +
                    " — поддерживается только xtls-rprx-vision");
    out["flow"] = flow;
  }

  std::string security = query_value(url, "security");
  // Any other security value, including a missing one, yields an outbound with no tls object.
  if (security != "tls" && security != "reality") return {std::move(out), {}};
  bool reality = security == "reality";
  json tls = {{"enabled", true}, {"insecure", false}};
  if (is_set(url, "sni")) tls["server_name"] = query_value(url, "sni");
  if (is_set(url, "fp")) {
    auto fp = known_fingerprint(query_value(url, "fp"));
    if (!fp) return refuse(quoted("некорректная ссылка: неизвестный отпечаток uTLS ", query_value(url, "fp")));
    tls["utls"] = {{"enabled", true}, {"fingerprint", *fp}};
  } else if (reality) {
    return refuse("некорректная ссылка: для REALITY нужен отпечаток uTLS (fp)");
  }
  if (reality) {
    std::string public_key = query_value(url, "pbk");
    std::string short_id = query_value(url, "sid");
    if (public_key.empty()) return refuse("некорректная ссылка: для REALITY нужен публичный ключ (pbk)");
    if (!is_reality_public_key(public_key))
      return refuse(quoted("некорректная ссылка: неверный публичный ключ REALITY ", public_key));
    if (!is_reality_short_id(short_id))
      return refuse(quoted("некорректная ссылка: неверный short id REALITY ", short_id));
    tls["reality"] = {{"enabled", true}, {"public_key", public_key}, {"short_id", short_id}};
  }
  out["tls"] = std::move(tls);
  return {std::move(out), {}};
}

OutboundResult build_hysteria2(const ShareUrl& url, int port) {
  std::string password =
      url.password && !url.password->empty() ? *url.password : url.username;
  json out = {{"type", "hysteria2"}, {"tag", "proxy"}, {"server", url.host},
              {"server_port", port}, {"password", password}};
  if (unicode::ascii_iequals(query_value(url, "obfs"), "salamander")) {
    std::string obfs_password = query_value(url, "obfs-password");
    if (obfs_password.empty())
      return refuse("некорректная ссылка: для обфускации salamander нужен пароль (obfs-password)");
    out["obfs"] = {{"type", "salamander"}, {"password", obfs_password}};
  }
  // sni defaults to the host, and insecure reads as a flag.
  out["tls"] = {{"enabled", true},
                {"server_name", is_set(url, "sni") ? query_value(url, "sni") : url.host},
                {"insecure", is_flag(url, "insecure")}};
  return {std::move(out), {}};
}

// The rate in Mbit/s; absent, unreadable and 0 take the default.
std::optional<std::string> read_rate(const ShareUrl& url, const char* key, std::int64_t fallback,
                                     std::int64_t* rate) {
  // A negative rate is refused; missing, unreadable or 0 takes the fallback, e.g. "upmbps=0" gives
  // 20.
  auto value = parse_i64(query_value(url, key));
  if (value && *value < 0)
    return quoted(std::string("некорректная ссылка: отрицательная скорость ") + key + " ",
                  query_value(url, key));
  *rate = value && *value != 0 ? *value : fallback;
  return std::nullopt;
}

OutboundResult build_hysteria(const ShareUrl& url, int port) {
  std::int64_t up = 0, down = 0;
  // The defaults are 20 Mbit/s up and 100 Mbit/s down.
  if (auto err = read_rate(url, "upmbps", 20, &up)) return refuse(*err);
  if (auto err = read_rate(url, "downmbps", 100, &down)) return refuse(*err);
  json out = {{"type", "hysteria"}, {"tag", "proxy"},  {"server", url.host},
              {"server_port", port}, {"up_mbps", up}, {"down_mbps", down}};
  if (is_set(url, "auth")) out["auth_str"] = query_value(url, "auth");
  if (is_set(url, "obfsParam")) out["obfs"] = query_value(url, "obfsParam");
  json tls = {{"enabled", true},
              {"server_name", is_set(url, "peer") ? query_value(url, "peer") : url.host},
              {"insecure", is_flag(url, "insecure")}};
  if (is_set(url, "alpn")) {
    // An empty protocol name is accepted by the engine but fails every handshake.
    json alpn = json::array();
    // at() cannot throw here because is_set found the key; "h3,,h2" gives ["h3","h2"], and ",,"
    // leaves the array empty so no alpn key is written.
    std::string_view list = url.query.at("alpn");
    while (true) {
      size_t comma = list.find(',');
      std::string_view piece = list.substr(0, comma);
      if (!piece.empty()) alpn.push_back(std::string(piece));
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    if (!alpn.empty()) tls["alpn"] = std::move(alpn);
  }
  out["tls"] = std::move(tls);
  return {std::move(out), {}};
}

OutboundResult build_naive(const ShareUrl& url, int port) {
  // The TLS server name is always the host; naive links read no sni parameter.
  json out = {{"type", "naive"},
              {"tag", "proxy"},
              {"server", url.host},
              {"server_port", port},
              {"username", url.username},
              {"password", url.password ? *url.password : std::string()},
              {"tls", {{"enabled", true}, {"server_name", url.host}}}};
  // The uot flag adds UDP over TCP version 2 unless the RAVU_NO_UOT environment variable is
  // exactly "1".
  if (is_flag(url, "uot")) {
    const char* no_uot = std::getenv("RAVU_NO_UOT");
    if (!no_uot || std::string_view(no_uot) != "1")
      out["udp_over_tcp"] = {{"enabled", true}, {"version", 2}};
  }
  bool quic = is_flag(url, "quic");
  if (quic) out["quic"] = true;
  if (is_set(url, "quic_congestion_control")) {
    // The name is lower-cased before the check and is written in that form.
    std::string cc = unicode::ascii_lower(query_value(url, "quic_congestion_control"));
    if (std::find(kQuicCongestionControls.begin(), kQuicCongestionControls.end(), cc) ==
        kQuicCongestionControls.end())
      return refuse(quoted("некорректная ссылка: алгоритм QUIC ", query_value(url, "quic_congestion_control")) +
                    " не поддерживается — нужен bbr, bbr2, cubic или reno");
    out["quic_congestion_control"] = cc;
  }
  // Written only when QUIC is off.
  if (!quic) out["insecure_concurrency"] = 2;
  return {std::move(out), {}};
}

// "#<address>" pins the server's address while TLS keeps naming the host.
void apply_pinned_address(json& out, std::string_view link) {
  // The fragment after the first '#' is trimmed and used only when it is IP text.
  size_t hash = link.find('#');
  if (hash == std::string_view::npos) return;
  std::string_view pinned = unicode::trim(link.substr(hash + 1));
  if (!is_ip_text(pinned)) return;
  auto server = out.find("server");
  if (server == out.end() || !server->is_string()) return;
  std::string host = server->get<std::string>();
  // Nothing changes when the server is empty or already an address.
  if (host.empty() || is_ip_text(host)) return;
  auto tls = out.find("tls");
  if (tls == out.end() || !tls->is_object()) return;
  auto enabled = tls->find("enabled");
  // Pinning needs enabled TLS: hysteria2, hysteria and naive always have it, vless only with
  // security tls or reality.
  if (enabled == tls->end() || !enabled->is_boolean() || !enabled->get<bool>()) return;
  auto name = tls->find("server_name");
  // The host is written as server name when none is set, so a vless tls link without sni keeps
  // naming the host after the server becomes the address.
  if (name == tls->end() || !name->is_string() || name->get<std::string>().empty())
    (*tls)["server_name"] = host;
  *server = std::string(pinned);
}

}  // namespace

OutboundResult outbound_from_link(std::string_view raw_link) {
  // A link that is not valid UTF-8 is refused before any other check.
  if (!unicode::is_valid_utf8(raw_link)) return refuse(std::string(kNotUtf8Text));
  std::string_view link = unicode::trim(raw_link);
  std::string lower = unicode::to_lower(link);

  Scheme scheme;
  if (lower.starts_with("vless://"))
    scheme = Scheme::Vless;
  else if (lower.starts_with("hy2://") || lower.starts_with("hysteria2://"))
    scheme = Scheme::Hysteria2;
  else if (lower.starts_with("hysteria://"))
    scheme = Scheme::Hysteria;
  else if (lower.find("naive") != std::string::npos)
    scheme = Scheme::Naive;
  else
    return refuse(std::string(kUnsupported));

  std::string_view body = link.substr(0, link.find('#'));
  std::string body_lower = unicode::to_lower(body);
  size_t prefix = 0;
  switch (scheme) {
    case Scheme::Vless: prefix = 8; break;
    case Scheme::Hysteria2: prefix = body_lower.starts_with("hy2://") ? 6 : 12; break;
    case Scheme::Hysteria: prefix = 11; break;
    case Scheme::Naive:
      if (body_lower.starts_with("naive+quic://")) return refuse(std::string(kNaiveQuic));
      if (body_lower.starts_with("naive+https://"))
        prefix = 14;
      else if (body_lower.starts_with("naive://"))
        prefix = 8;
      else  // "naive" elsewhere in the text names no scheme we know
        return refuse(std::string(kUnsupported));
      break;
  }
  // The prefixes are ASCII and matched case-insensitively, so their byte
  // length is the same in the original text.
  auto parsed = parse_share_url(std::string("https://").append(body.substr(prefix)));
  if (!parsed.ok()) return refuse(parsed.error);
  const ShareUrl& url = *parsed.value;
  // For vless the transport is checked before host and port.
  if (scheme == Scheme::Vless)
    if (auto err = vless_transport_error(url)) return refuse(*err);
  if (url.host.empty()) return refuse("некорректная ссылка: нет адреса сервера");

  int port = 0;
  // vless has no default port; the other schemes default to 443.
  std::optional<int> fallback = scheme == Scheme::Vless ? std::nullopt : std::optional<int>(443);
  if (auto err = check_port(url, fallback, &port)) return refuse(*err);

  OutboundResult result;
  switch (scheme) {
    case Scheme::Vless: result = build_vless(url, port); break;
    case Scheme::Hysteria2: result = build_hysteria2(url, port); break;
    case Scheme::Hysteria: result = build_hysteria(url, port); break;
    case Scheme::Naive: result = build_naive(url, port); break;
  }
  // Pinning is applied only to an outbound that was built without refusal.
  if (result.ok()) apply_pinned_address(result.outbound, link);
  return result;
}

}  // namespace ravu::core
