// Application wiring: the parts of the running program put together between
// creating the main window and showing it, and taken down at the end.
#pragma once

#include <memory>

namespace ravu::desktop {

class AppState;
class UiState;
class UiText;
class WindowAccess;
class ProgramCore;
class ShowWatcher;

class Wiring {
 public:
  // HTTP agent, application state, UI callbacks, tray probe and tray item,
  // show-request watcher, application init, in that order.
  Wiring(std::shared_ptr<WindowAccess> window, UiState &state, UiText &text);
  ~Wiring();
  Wiring(const Wiring &) = delete;
  Wiring &operator=(const Wiring &) = delete;

  // Right after the window is shown: placed at once and again 60 ms later.
  void first_placement();
  // After the event loop: the show-request watcher ends, then the core's
  // shutdown (once).
  void close();

  std::shared_ptr<AppState> app() const { return app_; }

 private:
  std::shared_ptr<WindowAccess> window_;
  std::unique_ptr<ProgramCore> core_;
  std::shared_ptr<AppState> app_;
  // Ends (joined) before the Qt application it posts to.
  std::unique_ptr<ShowWatcher> show_watcher_;
};

// The tray probe and item of wiring steps 4 to 6, with their log lines;
// stores the handle in the state when the item came up.
void wire_tray(AppState &app);

}  // namespace ravu::desktop
