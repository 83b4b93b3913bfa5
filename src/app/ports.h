// The seams through which the application logic reaches the window, the
// clock, the core process, the tray and the backend. The program plugs in
// thin real implementations; tests plug in recording fakes.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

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

// The backend API client handle that every request thread gets a clone of.
// The request operations are added by the flows that use them.
class BackendPort {
 public:
  virtual ~BackendPort() = default;
  // Drops pooled connections; later requests use a fresh agent.
  virtual void reset_http_agent() = 0;
  // The offline heartbeat of a logged-in user at the end of the program;
  // blocks until it has been sent or has failed.
  virtual void send_exit_offline(const std::string &code, const std::string &device_id) = 0;
};

}  // namespace ravu::desktop
