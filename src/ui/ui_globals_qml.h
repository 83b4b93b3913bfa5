// Exposes the two UI globals and the Tr helper to QML as singletons of
// "Ravu.Globals" 1.0. Call before any QML that uses them is loaded.
#pragma once

namespace ravu::desktop {

class UiState;
class UiText;

void register_ui_globals(UiState *state, UiText *text);

}  // namespace ravu::desktop
