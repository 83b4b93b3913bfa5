#include "app/window_flows.h"

#include <QCoreApplication>

#include <malloc.h>

#include <chrono>
#include <thread>

#include "app/app_state.h"
#include "app/flows.h"
#include "text/translate.h"
#include "window/placement.h"

namespace ravu::desktop {

using namespace std::chrono_literals;

namespace {

// Only the UI thread reads or writes the slot.
std::weak_ptr<AppState> &current_app() {
  static std::weak_ptr<AppState> slot;
  return slot;
}

// Runs `step` with the state of the UI thread's slot, when there is one.
template <class Step>
void with_current_app(Step &&step) {
  with_app(current_app(), std::forward<Step>(step));
}

// Starts the timer under `slot`, making it on first use; its step holds only
// a weak reference to the state.
void start_timer(AppState &app, std::unique_ptr<Timer> &slot, std::chrono::milliseconds period, bool repeat,
                 void (*step)(AppState &)) {
  if (!slot) {
    std::weak_ptr<AppState> weak = app.weak_from_this();
    slot = app.clock->make_timer([weak, step] { with_app(weak, step); });
  }
  slot->start(period, repeat);
}

void stop_timer(std::unique_ptr<Timer> &slot) {
  if (slot) slot->stop();
}

void leave_background(AppState &app) {
  app.hidden = false;
  stop_timer(app.trim_timer);
  stop_timer(app.restore_timer);
  watch_work_area(app);
  // A picker left open while the trim took its list scans again.
  if (auto ui = app.ui_window(); ui && ui->state().add_panel_open() && !app.apps_scanned) start_app_scan(app, true);
  if (!app.account.code.empty()) {
    load_subscription(app);
    load_countries(app);
  }
}

// Not quit(): that asks the windows to close first, and the main window
// turns a close into close_window, which only hides it into the tray.
void quit_event_loop() { QCoreApplication::exit(0); }

}  // namespace

void set_current_app(const std::weak_ptr<AppState> &app) { current_app() = app; }

void window_drag_start(WindowPort &window) {
  // Under X11 the drag follows the pointer (window_drag_move); elsewhere
  // only the window system can move the window.
  if (!window.on_x11()) window.start_system_move();
}

void window_drag_move(WindowPort &window, double pointer_x, double pointer_y, double press_x, double press_y) {
  // The UI proposes the pointer's position in the window and the grab
  // offset: the window is proposed where the grab point meets the pointer.
  const double proposed_dx = pointer_x - press_x, proposed_dy = pointer_y - press_y;
  if (!window.on_x11()) {
    window.shift_logical(proposed_dx, proposed_dy);
    return;
  }
  std::optional<WindowPort::Pointer> pointer = window.query_pointer();
  if (!pointer) return;
  if (pointer->first_button)
    window.move(drag_position(pointer->root_x, pointer->root_y, press_x, press_y, window.scale_factor()));
  else
    window.shift_logical(proposed_dx, proposed_dy);
}

void minimize_window(AppState &app) {
  if (auto ui = app.ui_window()) ui->window().minimize();
  app.hidden = true;
  enter_background(app);
}

void close_window(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  if (app.tray) {
    ui->window().hide();
    app.hidden = true;
    enter_background(app);
    return;
  }
  shutdown_core(app);
  quit_event_loop();
}

void install_update(AppState &app) {
  if (!app.update) return;
  const Release release = *app.update;
  show_toast(app, translate_text(app.language, QStringLiteral("update_downloading")), false);
  start_update_download(app, release);
}

void present_window(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  WindowPort &window = ui->window();
  window.show();
  app.work_area = window.query_work_area();
  place_window(app);
  window.raise_native();
  leave_background(app);
}

void enter_background(AppState &app) {
  stop_timer(app.work_area_timer);
  app.trim_count = 0;
  start_timer(app, app.trim_timer, 5s, false, trim_background_memory);
  start_timer(app, app.restore_timer, 10s, true, poll_window_restored);
}

void trim_background_memory(AppState &app) {
  ++app.trim_count;
  if (app.trim_count >= 2 && app.hidden) {
    app.core->send_request("release_apps_cache", nullptr, nullptr);
    app.apps_scanned = false;
    // The decoded icons are the bulk of it; the next opening scans again.
    // What an open picker has ticked stays, without its icon, for "Add"
    // and for the rows of that scan.
    std::vector<AppItem> chosen;
    for (AppItem &item : app.scanned_apps)
      if (app.chosen_app_paths.count(item.exe_path)) chosen.push_back({std::move(item.name), std::move(item.exe_path), {}});
    app.scanned_apps = std::move(chosen);
    app.app_icon_cache.clear();
    routing_lists_ui(app);
  }
  ::malloc_trim(0);
  if (!app.shutting_down && app.hidden) start_timer(app, app.trim_timer, 300s, false, trim_background_memory);
}

void poll_window_restored(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  // A window layer that cannot tell counts as restored.
  const std::optional<bool> background = ui->window().in_background();
  if (background.value_or(false) || app.shutting_down) return;
  leave_background(app);
}

void watch_work_area(AppState &app) { start_timer(app, app.work_area_timer, 2s, true, on_work_area_tick); }

void on_work_area_tick(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  std::optional<WorkArea> area = ui->window().query_work_area();
  if (area == app.work_area) return;
  app.work_area = area;
  if (!app.hidden) place_window(app);
}

void on_refresh_tick(AppState &app) {
  if (app.shutting_down || app.hidden || app.account.code.empty()) return;
  load_subscription(app);
  load_countries(app);
}

void on_present_request() { with_current_app(present_window); }

void on_tray_toggle() {
  with_current_app([](AppState &app) {
    if (app.tunnel_wanted || app.core->connected()) {
      disconnect_tunnel(app);
    } else if (app.account.code.empty() || !app.selected_country) {
      present_window(app);
    } else {
      on_connect_clicked(app);
    }
  });
}

void on_tray_quit() {
  with_current_app([](AppState &app) {
    shutdown_core(app);
    quit_event_loop();
  });
}

}  // namespace ravu::desktop
