#include "window/placement.h"

#include "app/app_state.h"
#include "icons/png_icon.h"
#include "window/work_area.h"

extern const char ravu_icon_24_png[];
extern const unsigned long ravu_icon_24_png_size;
extern const char ravu_icon_32_png[];
extern const unsigned long ravu_icon_32_png_size;
extern const char ravu_icon_48_png[];
extern const unsigned long ravu_icon_48_png_size;
extern const char ravu_icon_128_png[];
extern const unsigned long ravu_icon_128_png_size;

namespace ravu::desktop {

std::vector<std::string_view> tray_icon_pngs() {
  return {{ravu_icon_24_png, ravu_icon_24_png_size},
          {ravu_icon_32_png, ravu_icon_32_png_size},
          {ravu_icon_48_png, ravu_icon_48_png_size}};
}

std::string_view window_icon_png() { return {ravu_icon_128_png, ravu_icon_128_png_size}; }

void set_scale_property(UiState &state, float scale) { state.write_ui_scale(static_cast<double>(scale)); }

void place_window(AppState &app) {
  auto ui = app.ui_window();
  if (!ui) return;
  WindowPort &window = ui->window();
  const float scale = work_area_scale(window.query_work_area());
  window.set_scale(scale);
  set_scale_property(ui->state(), scale);
  window.resize(window_size_for_scale(scale));
  apply_window_geometry(window);
}

void apply_window_geometry(WindowPort &window) {
  if (!window.placeable()) return;
  if (window.on_x11()) {
    if (auto icon = decode_png_icon(window_icon_png())) window.set_icon(*icon);
  }
  const std::optional<WorkArea> area = window.query_work_area();
  if (!area) return;
  const PixelPoint at = centred_position(*area, outer_size(window.size(), window.frame_extents()));
  if (window.on_x11()) window.move(at);
}

}  // namespace ravu::desktop
