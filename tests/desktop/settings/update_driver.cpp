// A minimal program around the self-update. With a release URL: downloads
// it from the fake backend, installs it and ends, as the program does after
// the user said yes, and prints the core's shutdowns at the end. With
// "check" instead: runs one update check and prints whether the banner went
// up. Arguments: CA file, website base, API base, release URL or "check".
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <string>
#include <memory>

#include "api/api_client.h"
#include "app/app_state.h"
#include "app/backend_port.h"
#include "app/flows.h"
#include "app/qt_clock.h"
#include "app/ui_poster.h"
#include "fake_ports.h"

using namespace ravu::desktop;

int main(int argc, char **argv) {
  if (argc != 5) return 2;
  QCoreApplication qt(argc, argv);
  ApiClientOptions options;
  options.endpoints = {argv[2], argv[3], "127.0.0.2", "127.0.0.3"};
  options.fallback_file.clear();
  options.agent.ca_file = argv[1];
  auto cache = std::make_shared<ResolverCache>();
  UpdateDownloadLimits limits;
  limits.agent.ca_file = argv[1];

  UiState state;
  UiText text;
  auto window = std::make_shared<test::FakeWindow>();
  auto core = std::make_shared<test::FakeCore>();
  AppParts parts;
  parts.ui_state = &state;
  parts.ui_text = &text;
  parts.window = window;
  parts.api = std::make_shared<ApiClientPort>(std::make_shared<ApiClient>(options, cache), limits);
  parts.core = core;
  parts.clock = std::make_shared<QtClock>();
  parts.poster = qt_ui_poster();
  auto app = std::make_shared<AppState>(std::move(parts));

  if (std::string(argv[4]) == "check") {
    check_update_launcher(*app);
    QTimer::singleShot(1500, &qt, [] { QCoreApplication::exit(0); });
    int rc = qt.exec();
    std::printf("banner=%d\n", state.update_available() ? 1 : 0);
    std::fflush(stdout);
    return rc;
  }
  Release release{"2.60", argv[4]};
  set_update_banner(*app, release);
  start_update_download(*app, release);
  QTimer::singleShot(20000, &qt, [] { QCoreApplication::exit(3); });
  int rc = qt.exec();
  std::printf("core_shutdowns=%d\n", core->shutdowns);
  std::fflush(stdout);
  return rc;
}
