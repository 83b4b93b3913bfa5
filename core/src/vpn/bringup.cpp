#include <array>
#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log.h"
#include "ravu/unicode.h"
#include "vpn/dns.h"
#include "vpn/engine_config.h"
#include "vpn/local_proxy.h"
#include "vpn/service_state.h"
#include "vpn/share_link.h"
#include "vpn/sysdns.h"
#include "vpn/tcp_reset_linux.h"

namespace ravu::core {
namespace {

constexpr std::string_view kConnectingText = "⏳ Подготовка сетевой среды [Sing-box]...";
constexpr std::string_view kPermissionDeniedText = "нет прав на создание VPN-туннеля (CAP_NET_ADMIN)";
constexpr std::string_view kSecretFailure =
    "не удалось получить случайные данные для секрета управления движком";
constexpr std::uint16_t kPreferredControlPort = 9787;
constexpr std::size_t kSecretBytes = 32;

TunnelAnswer superseded() { return {TunnelAnswer::Kind::Superseded, {}}; }

TunnelAnswer failed(ConnectError error) { return {TunnelAnswer::Kind::Failure, std::move(error)}; }

bool read_exact(int fd, unsigned char* buf, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool random_bytes(unsigned char* buf, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::getrandom(buf + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == size) return true;
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = read_exact(fd, buf, size);
  ::close(fd);
  return ok;
}

// A listener on 127.0.0.1:`port`; the port it got, or nothing.
std::optional<std::uint16_t> try_listen(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // The engine's listener reuses addresses too, so a connection of the
  // previous run in TIME_WAIT does not count as taken.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<std::uint16_t> got;
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 1) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    got = ntohs(sa.sin_port);
  ::close(fd);
  return got;
}

bool retry_forbidden(ServiceState& state, const ConnectError& error) {
  if (is_permission_error(error.message)) return true;
  std::string lower = unicode::to_lower(error.message);
  for (std::string_view needle :
       {"не разобрать", "не поддерживается клиентом", "ошибка генерации конфига", "ошибка конфигурации"})
    if (lower.find(needle) != std::string::npos) return true;
  for (std::string_view stage : {"auth", "config", "subscription", "device_limit"})
    if (error.stage == stage) return true;
  return state.newer_command_waits();
}

}  // namespace

bool is_permission_error(std::string_view message) {
  std::string lower = unicode::to_lower(message);
  return lower.find("operation not permitted") != std::string::npos ||
         lower.find("permission denied") != std::string::npos;
}

bool is_adapter_busy_error(std::string_view message) {
  return unicode::to_lower(message).find("already exists") != std::string::npos;
}

std::optional<std::string> draw_control_secret() {
  std::array<unsigned char, kSecretBytes> bytes{};
  if (!random_bytes(bytes.data(), bytes.size())) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  secret.reserve(2 * kSecretBytes);
  for (unsigned char b : bytes) {
    secret.push_back(kHex[b >> 4]);
    secret.push_back(kHex[b & 0xf]);
  }
  return secret;
}

std::uint16_t choose_control_port() {
  if (try_listen(kPreferredControlPort)) return kPreferredControlPort;
  return try_listen(0).value_or(kPreferredControlPort);
}

std::string permission_diagnosis(const std::optional<std::string>& exe_path) {
  std::string text(kPermissionDeniedText);
  if (!exe_path)
    return text + ". Запустите скрипт установки install.sh ещё раз — права выдаются при установке.";
  if (exe_path->find("/.mount_") != std::string::npos || exe_path->starts_with("/tmp/"))
    return text +
           ". Закройте приложение и запустите AppImage заново — при первом запуске он один раз "
           "спросит пароль и выдаст себе права.";
  return text +
         ". Запустите скрипт установки install.sh ещё раз — права выдаются при установке. Либо выдайте вручную: "
         "sudo setcap cap_net_admin,cap_net_raw+ep " +
         *exe_path;
}

ConnectError report_connect_failure(ServiceState& state, std::string_view prefix,
                                    std::string stage, std::string message) {
  if (state.newer_command_waits()) return {std::move(stage), std::move(message)};
  std::string user_text;
  if (message.empty())
    user_text.clear();
  else if (stage == "config")
    user_text = "ошибка конфигурации: " + message;
  else if (is_permission_error(message))
    user_text = permission_diagnosis(own_executable_path());
  else
    user_text = message;
  std::string line = "❌ " + std::string(prefix) + user_text;
  state.on_state(0, line);
  log_vpn(line);
  return {std::move(stage), std::move(message)};
}

TunnelAnswer bring_up_tunnel(const std::shared_ptr<ServiceState>& state, VpnCommand& command) {
  state->on_state(1, std::string(kConnectingText));
  log_vpn(kConnectingText);
  reset_app_connections(command.plan);
  stop_engine(*state);
  clean_up_orphans(*state);
  if (state->newer_command_waits()) return superseded();

  OutboundResult link = outbound_from_link(command.link);
  if (!link.ok()) return failed(report_connect_failure(*state, "", "", link.error));
  nlohmann::json& outbound = link.outbound;
  preresolve_server(outbound);
  if (state->newer_command_waits()) return superseded();

  // An empty secret would leave the control API open to every local user.
  std::optional<std::string> secret = draw_control_secret();
  if (!secret) return failed(report_connect_failure(*state, "", "", std::string(kSecretFailure)));
  std::uint16_t port = choose_control_port();
  std::string pinned = choose_bypass_resolver();

  std::string config_path = engine_config_path();
  EngineConfigResult written = build_engine_config(outbound, command.plan, *secret, port, pinned,
                                                   config_path, engine_path_of(*state));
  if (!written.ok())
    return failed(report_connect_failure(*state, kConfigErrorPrefix, "", written.error));

  TunnelAnswer answer = start_engine(state, config_path, *secret, port, command.plan, pinned);
  if (answer.kind == TunnelAnswer::Kind::Failure && !retry_forbidden(*state, answer.error)) {
    log_vpn(is_adapter_busy_error(answer.error.message)
                ? "⚠️ TUN-адаптер занят — чистим систему и пробуем ещё раз..."
                : "⚠️ туннель не поднялся — убираемся и пробуем ещё раз...");
    state->cleanup_pending.store(true);
    clean_up_orphans(*state);
    answer = start_engine(state, config_path, *secret, port, command.plan, pinned);
  }
  switch (answer.kind) {
    case TunnelAnswer::Kind::Success:
      if (auto proxy = detect_local_proxy())
        log_vpn("включён системный прокси " + *proxy +
                " — приложения пойдут через него, а не через туннель");
      return answer;
    case TunnelAnswer::Kind::Superseded: return answer;
    case TunnelAnswer::Kind::Failure: break;
  }
  return failed(report_connect_failure(*state, "", std::move(answer.error.stage),
                                       std::move(answer.error.message)));
}

}  // namespace ravu::core
