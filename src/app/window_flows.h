// Presenting the window, the background mode while it is hidden, and the
// timers of the UI thread that follow the window and refresh the data.
#pragma once

#include <memory>

namespace ravu::desktop {

class AppState;

// Shows, re-places, un-minimises and raises the window; leaves the background.
void present_window(AppState &app);
// Minimised or closed into the tray: pause, trim memory, poll for a restore.
void enter_background(AppState &app);
void trim_background_memory(AppState &app);
void poll_window_restored(AppState &app);
// (Re)starts the 2 s work-area watch.
void watch_work_area(AppState &app);
void on_work_area_tick(AppState &app);
void on_refresh_tick(AppState &app);

// The closures that the show-request watcher and the tray post.
void on_present_request();
void on_tray_toggle();
void on_tray_quit();

// The application state the posted closures reach (the UI thread's slot).
void set_current_app(const std::weak_ptr<AppState> &app);

}  // namespace ravu::desktop
