// The desktop program's single application state object. It lives on the UI
// thread; callbacks, timers and completions hold weak handles to it.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/records.h"
#include "app/ports.h"
#include "core/core_client.h"
#include "icons/png_icon.h"
#include "store/records.h"
#include "store/release.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"

namespace ravu::desktop {

class AppState;

// One application as the core's scans list it.
struct AppItem {
  std::string name;
  std::string exe_path;
  std::string icon;  // data URL; emptied once processed
};

// Receives a request thread's boxed result on the UI thread.
using RequestCompletion = std::function<void(AppState &, std::any result)>;

// What the logic is built from; start-up passes the real parts, tests fakes.
struct AppParts {
  UiState *ui_state = nullptr;
  UiText *ui_text = nullptr;
  std::weak_ptr<WindowPort> window;
  std::shared_ptr<BackendPort> api;
  std::shared_ptr<CorePort> core;
  std::shared_ptr<Clock> clock;
  UiPoster poster;
};

// The UI as ui_window() yields it: valid for the current step only.
class UiAccess {
 public:
  UiAccess(std::shared_ptr<WindowPort> window, UiState &state, UiText &text)
      : window_(std::move(window)), state_(&state), text_(&text) {}
  WindowPort &window() const { return *window_; }
  UiState &state() const { return *state_; }
  UiText &text() const { return *text_; }

 private:
  std::shared_ptr<WindowPort> window_;
  UiState *state_;
  UiText *text_;
};

class AppState : public std::enable_shared_from_this<AppState> {
 public:
  explicit AppState(AppParts parts);
  AppState(const AppState &) = delete;
  AppState &operator=(const AppState &) = delete;

  // The main window and the globals, only on the UI thread and only while the
  // window exists; every UI write goes through it and is skipped otherwise.
  std::optional<UiAccess> ui_window() const;

  const std::thread::id ui_thread;
  const std::weak_ptr<WindowPort> main_window;
  const QPointer<UiState> ui_state;
  const QPointer<UiText> ui_text;
  const std::shared_ptr<BackendPort> api;
  const std::shared_ptr<CorePort> core;
  const std::shared_ptr<Clock> clock;
  const UiPoster poster;  // hands request results to the UI event loop
  std::shared_ptr<TrayPort> tray;  // absent when no tray item exists
  std::optional<WorkArea> work_area;  // the last reading; none when unreadable

  std::optional<Release> update;  // the newer release the update check found
  bool update_downloading = false;  // one package download at a time
  std::map<std::string, QImage> flag_icons;  // by icon URL, premultiplied
  std::set<std::string> flag_requests;       // flag downloads under way
  struct FlagRetry {
    std::chrono::milliseconds due{0};    // not asked for again before this time
    std::chrono::milliseconds delay{0};  // the last back-off, doubled on each failure
  };
  std::map<std::string, FlagRetry> flag_retries;  // flags whose last load failed
  Account account;
  RoutingData routing = default_routing();
  std::vector<CountryDto> countries;  // the region list last received
  std::optional<Country> selected_country;
  // Both flags false until the backend's settings arrive.
  PublicSettings public_settings{false, false, std::nullopt};
  std::string billing_choice;
  std::string subscription_renewal_at;
  std::string connection_state = "disconnected";
  std::uint64_t connect_attempt = 0;
  std::uint64_t logouts = 0;  // log-outs in this run; outdates the replies of the account before
  std::string last_good_link;
  std::int64_t last_good_link_region = -1;

  std::unique_ptr<Timer> reconnect_timer;
  std::unique_ptr<Timer> refresh_timer;
  std::unique_ptr<Timer> traffic_timer;
  std::unique_ptr<Timer> trim_timer;
  std::unique_ptr<Timer> restore_timer;
  std::unique_ptr<Timer> work_area_timer;
  std::unique_ptr<Timer> memory_trim_timer;
  std::unique_ptr<Timer> update_check_timer;
  std::unique_ptr<Timer> first_update_timer;  // fire and forget: nothing stops it
  std::unique_ptr<Timer> toast_timer;
  std::unique_ptr<Timer> link_retry_timer;
  std::unique_ptr<Timer> disconnect_timer;  // a disconnect the core never answers
  std::unique_ptr<Timer> app_scan_timer;    // a "scan_apps" the core never answers

  std::uint64_t next_request_id = 1;
  std::map<std::uint64_t, RequestCompletion> pending_completions;

  std::int64_t traffic_last_up = 0;
  std::int64_t traffic_last_down = 0;
  std::int64_t pending_usage_bytes = 0;
  std::vector<AppItem> scanned_apps;  // installed, then running applications
  std::map<std::string, IconBitmap> app_icon_cache;  // by exe path, premultiplied; never replaced
  std::set<std::string> chosen_app_paths;  // exe paths ticked in the picker
  std::vector<std::string> app_row_keys;   // exe paths of the picker rows, in row order
  struct PendingDelete {
    bool is_app = false;
    std::string key;
  };
  std::optional<PendingDelete> pending_delete;  // rule awaiting confirmation
  int subscription_state = -1;  // -1 not loaded yet, 0 none active, 1 active
  int trim_count = 0;
  int language = 0;  // 1 English, any other value Russian
  bool settings_received = false;
  bool signup_pending = false;
  bool busy = false;
  bool subscription_renews = false;
  bool connected = false;  // the dashboard's control acts as a disconnect
  bool toggle_guard = false;
  bool tunnel_wanted = false;
  bool shutting_down = false;
  bool foreign_proxy_warned = false;
  bool usage_in_flight = false;  // a usage report is under way
  bool shutdown_done = false;
  bool hidden = false;
  bool apps_scanned = false;
};

// Runs `step` with a strong reference while the state exists.
template <class Step>
void with_app(const std::weak_ptr<AppState> &weak, Step &&step) {
  if (std::shared_ptr<AppState> app = weak.lock()) step(*app);
}

void set_busy(AppState &app, bool on);
// The end of the program, once: outdates a connect in progress, stops the
// running timers, ends the core and, for a logged-in user, sends the offline
// heartbeat before returning. Pending core completions are not called.
void shutdown_core(AppState &app);
// A notice for 2.5 s, or 5 s when long; a new one replaces it and restarts the time.
void show_toast(AppState &app, const QString &text, bool long_toast);
void hide_toast(AppState &app);
// Pushes the connection state to the UI and the tray.
void refresh_status_ui(AppState &app);
// The panic hook's log line.
void log_panic(std::string_view message);

}  // namespace ravu::desktop
