// The real UI globals and application state wired to recording fakes.
#pragma once

#include <memory>

#include "app/app_state.h"
#include "fake_clock.h"
#include "fake_ports.h"
#include "qt_printers.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"

namespace ravu::desktop::test {

// State files go to a fresh data directory (APPDATA) for the harness's life.
struct AppHarness {
  AppHarness();

  FakeTray &add_tray() {
    auto fake = std::make_shared<FakeTray>();
    app->tray = fake;
    return *fake;
  }

  // The window goes away; the globals stay, as they do in the program.
  void close_window() { window.reset(); }

  ravu::test::TempDir data;
  ScopedEnv env;
  UiState state;
  UiText text;
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeBackend> api = std::make_shared<FakeBackend>();
  std::shared_ptr<AppState> app;
};

}  // namespace ravu::desktop::test
