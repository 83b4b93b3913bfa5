// Application init: from a fresh application state to a running program.
#pragma once

namespace ravu::desktop {

class AppState;

// State files, the core, flag icons, the geo rule sets, the start-up timers,
// the update notice and the first screen. Never fails; nothing connects.
void init_app_state(AppState &app);

}  // namespace ravu::desktop
