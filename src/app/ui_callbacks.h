// Installs the logic's handlers on the 35 callbacks of the UI globals.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "app/ports.h"

namespace ravu::desktop {

class AppState;
class UiState;
class UiText;

// What a handler holds on to decides what it can still do once the state or
// the window is gone. None holds a strong reference.
enum class ClosureKind { Stateless, WindowBound, StateBound, StateAndWindowBound };

struct UiCallbackRegistration {
  std::string_view name;
  ClosureKind kind;
};

// Runs once on the UI thread after the first window update; returns the
// registrations in the order they were made.
std::vector<UiCallbackRegistration> register_ui_callbacks(UiText &text, UiState &state,
                                                          std::weak_ptr<WindowPort> window,
                                                          const std::shared_ptr<AppState> &app);

}  // namespace ravu::desktop
