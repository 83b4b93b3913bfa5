// Every duration of the tunnel service in one table, and the other values a
// tunnel run depends on. The core runs with the defaults; tests build a
// state with a faster table so that schedules of minutes take milliseconds.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace ravu::core {

using std::chrono::milliseconds;

struct TunnelTimings {
  // Engine control.
  milliseconds start_report_wait{90'000};
  milliseconds reload_report_wait{20'000};
  milliseconds stop_grace{5'000};
  milliseconds stop_poll{25};
  // Kept free before the teardown's deadline for the kill and the clean-up.
  milliseconds teardown_reserve{1'000};
  milliseconds after_stop_pause{300};
  milliseconds start_failure_pause{300};
  milliseconds exit_watch_interval{250};
  // Supervision.
  milliseconds cancel_step{100};
  milliseconds tunnel_check_first_wait{8'000};
  milliseconds tunnel_check_suspect_wait{45'000};
  milliseconds tunnel_check_interval_cap{150'000};
  milliseconds probe_timeout{8'000};
  milliseconds dns_watch_interval{30'000};
  std::array<milliseconds, 5> reset_waits{milliseconds{200}, milliseconds{700},
                                          milliseconds{1'800}, milliseconds{4'000},
                                          milliseconds{9'000}};
};

struct TunnelSettings {
  TunnelTimings timings;
  // The tunnel check's endpoint: an IPv4 address reached through the tunnel.
  std::string probe_address;
  std::uint16_t probe_port = 443;
  // Empty: "ravuengine" beside the running core.
  std::string engine_path;
};

TunnelSettings default_tunnel_settings();

}  // namespace ravu::core
