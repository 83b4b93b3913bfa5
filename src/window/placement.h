// Sizing, scaling and centring the main window in the screen's work area.
#pragma once

#include <string_view>
#include <vector>

namespace ravu::desktop {

class AppState;
class UiState;
class WindowPort;

// The embedded artwork: the tray's 24, 32 and 48 px PNGs, and the window's 128 px one.
std::vector<std::string_view> tray_icon_pngs();
std::string_view window_icon_png();

// Writes the UI's `ui_scale`; nothing else.
void set_scale_property(UiState &state, float scale);

// Full re-placement: scale and size from a fresh work area, then the icon
// and the centring.
void place_window(AppState &app);

// Icon and centring at the window's current size; nothing before the
// window-system window exists, and no move without X11 or a work area.
void apply_window_geometry(WindowPort &window);

}  // namespace ravu::desktop
