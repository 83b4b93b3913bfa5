#include "app_harness.h"

#include "core/qt_poster.h"

namespace ravu::desktop::test {

AppHarness::AppHarness() {
  env.set("APPDATA", data.path().c_str());
  AppParts parts;
  parts.ui_state = &state;
  parts.ui_text = &text;
  parts.window = window;
  parts.api = api;
  parts.core = core;
  parts.clock = clock;
  parts.poster = qt_ui_poster();
  app = std::make_shared<AppState>(std::move(parts));
}

}  // namespace ravu::desktop::test
