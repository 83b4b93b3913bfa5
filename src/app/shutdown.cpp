#include "app/app_state.h"

namespace ravu::desktop {

void shutdown_core(AppState &app) {
  if (app.shutdown_done) return;
  app.shutdown_done = true;
  ++app.connect_attempt;
  app.tunnel_wanted = false;
  app.shutting_down = true;
  // The memory-trim and update-check timers are left alone.
  for (auto *timer : {&app.traffic_timer, &app.reconnect_timer, &app.refresh_timer, &app.trim_timer,
                      &app.restore_timer, &app.work_area_timer})
    if (*timer) (*timer)->stop();
  const std::string code = app.account.code;
  const std::string device_id = app.account.device_id;
  if (app.core) app.core->shutdown();
  if (!code.empty() && app.api) app.api->send_exit_offline(code, device_id);
}

}  // namespace ravu::desktop
