// The seams through which the application logic reaches the window, the
// clock, the core process, the tray and the backend. The program plugs in
// thin real implementations; tests plug in recording fakes.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_error.h"
#include "api/records.h"
#include "store/release.h"

namespace ravu::desktop {

// A UI-thread timer whose step is fixed when it is made. Starting a running
// timer restarts it in place from the full interval.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void start(std::chrono::milliseconds interval, bool repeat) = 0;
  virtual void stop() = 0;
  virtual bool active() const = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::unique_ptr<Timer> make_timer(std::function<void()> step) = 0;
  // Monotonic time since an arbitrary start, for deadlines and back-offs.
  virtual std::chrono::milliseconds now() const = 0;
};

// The main window while it exists.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual bool exists() const = 0;
  // The login and sign-up panels' entry fields; the logic only reads them.
  virtual QString account_number_input() const = 0;
  virtual QString invite_code_input() const = 0;
};

// The client of the core process. The completion runs later on the UI thread
// with the reply's result and an error text (empty on success).
class CorePort {
 public:
  using Completion = std::function<void(const nlohmann::json &result, const std::string &error)>;
  virtual ~CorePort() = default;
  virtual void send_request(const std::string &method, const nlohmann::json &params, Completion done) = 0;
  // The core client's own view: its last state event said "connected".
  virtual bool connected() const = 0;
  // Ends the core at the end of the program: the fixed shutdown line, then
  // up to 5 s before a kill. Blocks.
  virtual void shutdown() = 0;
};

class TrayPort {
 public:
  virtual ~TrayPort() = default;
  virtual void update(int language, bool connected) = 0;
};

// The update manifest check: a newer release, nothing newer (neither set),
// or the text of the last failure.
struct UpdateCheck {
  std::optional<Release> release;
  std::string error;
};

// A package downloaded whole into a private directory of its own, or the
// failure's text (nothing of it is left behind then).
struct PackageDownload {
  std::string path;
  std::string dir;
  std::string error;
};

// The backend API client handle that every request thread gets a clone of.
// Each request blocks; the flows call them on request threads only.
class BackendPort {
 public:
  virtual ~BackendPort() = default;
  // Drops pooled connections; later requests use a fresh agent.
  virtual void reset_http_agent() = 0;
  // The offline heartbeat of a logged-in user at the end of the program;
  // blocks until it has been sent or has failed.
  virtual void send_exit_offline(const std::string &code, const std::string &device_id) = 0;
  // The base URL of the host that answered last (the account page's site).
  virtual std::string preferred_backend_base() = 0;

  virtual ApiResult<PublicSettings> load_public_settings() = 0;
  virtual ApiResult<AuthResponse> login(const std::string &code, const std::string &device_id) = 0;
  virtual ApiResult<AuthResponse> register_with_invite(const std::string &invite_code,
                                                       const std::string &device_id) = 0;
  virtual ApiResult<AuthResponse> register_free(const std::string &device_id,
                                                const std::string &billing_country) = 0;
  virtual ApiResult<Done> send_billing_country(const std::string &code, const std::string &billing_country) = 0;
  virtual ApiResult<std::vector<CountryDto>> load_countries(const std::string &code) = 0;
  // The list, or nothing when the request failed in any way.
  virtual std::optional<std::vector<CountryDto>> refresh_countries(const std::string &code) = 0;
  virtual ApiResult<SubscriptionDto> load_subscription(const std::string &code) = 0;
  virtual ApiResult<std::string> fetch_server_link(const std::string &code, const std::string &device_id,
                                                   std::int64_t region_id) = 0;
  virtual ApiResult<Done> report_usage(const std::string &code, const std::string &device_id,
                                       std::int64_t delta_normal_mb, std::int64_t delta_whitelist_mb) = 0;
  virtual ApiResult<Done> connect_heartbeat(const std::string &code, const std::string &device_id) = 0;
  virtual ApiResult<Done> periodic_heartbeat(const std::string &code, const std::string &device_id) = 0;
  virtual ApiResult<Done> delete_account(const std::string &code) = 0;
  // The offline heartbeats: every failure dropped.
  virtual void disconnect_offline(const std::string &code, const std::string &device_id) = 0;
  virtual void logout_offline(const std::string &code, const std::string &device_id) = 0;
  virtual void delete_offline(const std::string &code, const std::string &device_id) = 0;
  // The update manifest of both hosts, and the package it names.
  virtual UpdateCheck check_for_update() = 0;
  virtual PackageDownload download_update(const Release &release) = 0;
};

}  // namespace ravu::desktop
