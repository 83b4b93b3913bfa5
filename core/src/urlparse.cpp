#include "urlparse.h"

#include "ravu/unicode.h"

namespace ravu::core {
namespace {

template <class T>
Parsed<T> failure(std::string text) {
  return Parsed<T>{std::nullopt, std::move(text)};
}

std::string quoted_error(std::string_view prefix, std::string_view subject) {
  std::string out(prefix);
  out += "«";
  out += subject;
  out += "»";
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// C0 controls, DEL and the C1 controls (UTF-8 "\xC2\x80".."\xC2\x9F").
bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// "в пароле", or the quoted text where it holds no credential.
std::string place_of(LinkPart part, std::string_view text) {
  switch (part) {
    case LinkPart::User: return "в имени пользователя";
    case LinkPart::Password: return "в пароле";
    case LinkPart::Query: return "в параметре ссылки";
    case LinkPart::Host: break;
  }
  return quoted_error("в ", text);
}

}  // namespace

Parsed<std::string> percent_decode(std::string_view text, LinkPart part) {
  if (text.find('%') == std::string_view::npos) {
    if (!unicode::is_valid_utf8(text)) return failure<std::string>(std::string(kNotUtf8Text));
    return {std::string(text), {}};
  }
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    if (i + 2 >= text.size())
      return failure<std::string>("некорректная ссылка: обрезанная escape-последовательность " +
                                  place_of(part, text));
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0)
      return failure<std::string>("некорректная ссылка: неверная escape-последовательность " +
                                  place_of(part, text));
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!unicode::is_valid_utf8(bytes)) return failure<std::string>(std::string(kNotUtf8Text));
  return {std::move(bytes), {}};
}

Parsed<std::string> plus_to_space(std::string_view text) {
  std::string copy(text);
  for (char& c : copy)
    if (c == '+') c = ' ';
  return percent_decode(copy, LinkPart::Query);
}

Parsed<ShareUrl> parse_share_url(std::string_view text) {
  // Raw bytes that are no UTF-8 would reach the outbound and break the
  // configuration's JSON.
  if (!unicode::is_valid_utf8(text)) return failure<ShareUrl>(std::string(kNotUtf8Text));
  size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos)
    return failure<ShareUrl>("некорректная ссылка: нет схемы");
  std::string_view rest = text.substr(scheme_end + 3);
  if (has_control_character(rest)) return failure<ShareUrl>("некорректная ссылка: управляющий символ");

  size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? std::string_view()
                                                                   : rest.substr(authority_end);
  size_t question = tail.find('?');
  std::string_view query = question == std::string_view::npos ? std::string_view()
                                                              : tail.substr(question + 1);

  ShareUrl url;
  std::string_view host_port = authority;
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    host_port = authority.substr(at + 1);
    size_t colon = userinfo.find(':');
    auto user = percent_decode(userinfo.substr(0, colon), LinkPart::User);
    if (!user.ok()) return failure<ShareUrl>(user.error);
    url.username = std::move(*user.value);
    if (colon != std::string_view::npos) {
      auto password = percent_decode(userinfo.substr(colon + 1), LinkPart::Password);
      if (!password.ok()) return failure<ShareUrl>(password.error);
      url.password = std::move(*password.value);
    }
  }

  std::string_view host_text;
  std::string_view port_text;
  if (!host_port.empty() && host_port.front() == '[') {
    size_t close = host_port.find(']');
    if (close == std::string_view::npos)
      return failure<ShareUrl>("некорректная ссылка: незакрытая скобка в адресе IPv6");
    host_text = host_port.substr(1, close - 1);
    std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':')
        return failure<ShareUrl>("некорректная ссылка: мусор после адреса IPv6");
      port_text = after.substr(1);
    }
  } else {
    size_t colon = host_port.rfind(':');
    host_text = host_port.substr(0, colon);
    if (colon != std::string_view::npos) port_text = host_port.substr(colon + 1);
  }
  for (char c : port_text)
    if (c < '0' || c > '9')
      return failure<ShareUrl>(quoted_error("некорректная ссылка: неверный порт ", port_text));
  url.port = std::string(port_text);
  auto host = percent_decode(host_text, LinkPart::Host);
  if (!host.ok()) return failure<ShareUrl>(host.error);
  url.host = std::move(*host.value);

  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    auto key = plus_to_space(piece.substr(0, eq));
    auto value = plus_to_space(eq == std::string_view::npos ? std::string_view()
                                                            : piece.substr(eq + 1));
    // A malformed pair is dropped; the link stays usable.
    if (!key.ok() || !value.ok()) continue;
    url.query.try_emplace(std::move(*key.value), std::move(*value.value));
  }
  return {std::move(url), {}};
}

std::string query_value(const ShareUrl& url, std::string_view key) {
  auto it = url.query.find(std::string(key));
  return it == url.query.end() ? std::string() : it->second;
}

}  // namespace ravu::core
