#include "rpc/dispatcher.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include "apps/apps_cache.h"
#include "apps/bounded_file.h"
#include "geo/geo_rulesets.h"
#include "ravu/unicode.h"
#include "sys/threads.h"
#include "vpn/local_proxy.h"
#include "vpn/service.h"

namespace ravu::core {
namespace {

constexpr std::string_view kRuPreset = "preset:all_ru";

nlohmann::json ok_result() { return {{"ok", true}}; }

std::uint64_t ticket_of(const std::shared_ptr<CoreContext>& ctx, const Request& req) {
  return req.tunnel_ticket != 0 ? req.tunnel_ticket : draw_command_ticket(*ctx->service);
}

std::uint64_t read_rss_bytes() {
  auto content = read_regular_file("/proc/self/statm", 4096);
  if (!content) return 0;
  const std::string& text = *content;
  if (!unicode::is_valid_utf8(text)) return 0;
  std::istringstream fields(text);
  std::string size, resident;
  if (!(fields >> size >> resident)) return 0;
  std::string_view digits = resident;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint64_t pages = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return 0;
    pages = pages * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  long page = ::sysconf(_SC_PAGESIZE);
  return pages * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

std::uint64_t count_threads() {
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return 0;
  std::uint64_t n = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    ++n;
  }
  ::closedir(dir);
  return n;
}

nlohmann::json method_connect(const std::shared_ptr<CoreContext>& ctx, const Request& req) {
  auto params = read_connect_params(req.params);
  if (!params.ok())
    return {{"error", params.error}, {"ok", false}, {"toast_key", "err_bad_config"}};
  std::uint64_t ticket = ticket_of(ctx, req);
  RoutingPlan plan = build_routing_plan(routing_choice_from(*params.value));
  auto code = params.value->reload ? VpnCommandCode::Reload : VpnCommandCode::BringUp;
  TunnelAnswer answer = vpn_control(ctx->service, ticket, code, params.value->link, std::move(plan));
  switch (answer.kind) {
    case TunnelAnswer::Kind::Success:
      return {{"foreign_proxy", detect_local_proxy().value_or("")}, {"ok", true}};
    case TunnelAnswer::Kind::Superseded: return {{"ok", false}, {"superseded", true}};
    case TunnelAnswer::Kind::Failure: break;
  }
  bool appimage = std::getenv("APPIMAGE") != nullptr;
  return {{"error", answer.error.message},
          {"ok", false},
          {"toast_key", toast_key_for(answer.error, appimage)}};
}

}  // namespace

bool is_tunnel_method(std::string_view method) {
  return method == "connect" || method == "disconnect";
}

json::Result<ConnectParams> read_connect_params(std::string_view text) {
  return json::read(
      text,
      [](json::Reader& r) {
        ConnectParams p;
        r.read_record("struct ConnectParams", {"link", "mode", "apps", "sites", "reload"},
                      [&](std::size_t field) {
                        switch (field) {
                          case 0: p.link = r.read_string(); break;
                          case 1: p.mode = r.read_string(); break;
                          case 2:
                            r.read_seq([&] {
                              RoutingApp app;
                              r.read_record("struct RoutingApp", {"name", "exe_path"},
                                            [&](std::size_t f) {
                                              (f == 0 ? app.name : app.exe_path) = r.read_string();
                                            });
                              p.apps.push_back(std::move(app));
                            });
                            break;
                          case 3: p.sites = r.read_string_list(); break;
                          default: p.reload = r.read_bool(); break;
                        }
                      });
        return p;
      },
      false);
}

json::Result<std::vector<std::string>> read_geo_params(std::string_view text) {
  return json::read(
      text,
      [](json::Reader& r) {
        std::vector<std::string> services;
        r.read_record("struct GeoParams", {"services"},
                      [&](std::size_t) { services = r.read_string_list(); });
        return services;
      },
      false);
}

RoutingChoice routing_choice_from(const ConnectParams& params) {
  RoutingChoice choice;
  choice.mode = params.mode == "selected" ? "selected" : "everywhere";
  bool preset = false;
  for (const auto& site : params.sites) {
    if (site == kRuPreset)
      preset = true;
    else
      choice.sites.push_back(site);
  }
  choice.apps = params.apps;
  if (choice.mode == "selected")
    choice.ru_preset_selected = preset;
  else
    choice.ru_preset_everywhere = preset;
  return choice;
}

std::string toast_key_for(const ConnectError& error, bool appimage_set) {
  if (is_permission_error(error.message))
    return appimage_set ? "err_no_permission_appimage" : "err_no_permission";
  if (is_adapter_busy_error(error.message)) return "err_adapter_busy";
  if (error.stage == "config") return "err_bad_config";
  return "err_tunnel_failed";
}

std::optional<nlohmann::json> dispatch_request(const std::shared_ptr<CoreContext>& ctx,
                                               const Request& req) {
  const std::string& m = req.method;
  if (m == "ping") return ok_result();
  if (m == "connect") return method_connect(ctx, req);
  if (m == "disconnect") {
    vpn_control(ctx->service, ticket_of(ctx, req), VpnCommandCode::Stop, "", RoutingPlan{});
    ::malloc_trim(0);
    return ok_result();
  }
  if (m == "is_connected") return nlohmann::json{{"connected", tunnel_is_connected(*ctx->service)}};
  if (m == "traffic") return traffic_totals(*ctx->service);
  if (m == "memstats") return nlohmann::json{{"rss", read_rss_bytes()}, {"threads", count_threads()}};
  if (m == "scan_apps") return method_scan_apps(ctx->apps);
  if (m == "scan_running") return method_scan_running(ctx->apps);
  if (m == "prewarm_apps") return method_prewarm_apps(ctx->apps);
  if (m == "release_apps_cache") return method_release_apps_cache(ctx->apps);
  if (m == "geo_update") {
    auto services = read_geo_params(req.params);
    bool updated = geo_update(services.ok() ? *services.value : std::vector<std::string>{});
    return nlohmann::json{{"updated", updated}};
  }
  if (m == "shutdown") {
    send_reply(*ctx, req.id, ok_result(), "");
    start_thread_or_exit([ctx] { shutdown_service(ctx); });
    return std::nullopt;
  }
  send_reply(*ctx, req.id, nullptr, "неизвестный метод: " + m);
  return std::nullopt;
}

}  // namespace ravu::core
