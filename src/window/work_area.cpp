#include "window/work_area.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace ravu::desktop {

namespace {

struct XcbCloser {
  void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, XcbCloser>;

xcb_screen_t *screen_of(xcb_connection_t *c, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0 && i < number; ++i) xcb_screen_next(&it);
  return it.rem > 0 ? it.data : nullptr;
}

struct Display {
  Connection connection;
  xcb_screen_t *screen = nullptr;  // the default screen
};

std::optional<Display> open_display() {
  int number = 0;
  Connection c(xcb_connect(nullptr, &number));
  if (!c || xcb_connection_has_error(c.get())) return std::nullopt;
  xcb_screen_t *screen = screen_of(c.get(), number);
  if (!screen) return std::nullopt;
  return Display{std::move(c), screen};
}

std::optional<WorkArea> read_net_workarea() {
  std::optional<Display> display = open_display();
  if (!display) return std::nullopt;
  xcb_connection_t *c = display->connection.get();
  static constexpr char kName[] = "_NET_WORKAREA";
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), nullptr);
  if (!atom) return std::nullopt;
  xcb_atom_t name = atom->atom;
  std::free(atom);
  if (name == XCB_ATOM_NONE) return std::nullopt;
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, display->screen->root, name, XCB_ATOM_CARDINAL, 0, 4), nullptr);
  if (!reply) return std::nullopt;
  std::optional<WorkArea> area = work_area_from_reply(*reply);
  std::free(reply);
  return area;
}

std::optional<WorkArea> read_screen_size() {
  std::optional<Display> display = open_display();
  if (!display) return std::nullopt;
  return WorkArea{display->screen->width_in_pixels, display->screen->height_in_pixels};
}

std::uint32_t round_size(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::llround(value));
}

std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
  std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(sum);
}

std::int32_t centre_axis(std::uint32_t area, std::uint32_t outer) {
  // Signed 32-bit as the window system counts; wider inputs saturate.
  auto to_i32 = [](std::uint32_t v) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
  };
  std::int64_t pos = (std::int64_t{to_i32(area)} - to_i32(outer)) / 2;
  return pos < 1 ? 0 : static_cast<std::int32_t>(pos);
}

std::int32_t sub_saturating(std::int32_t a, std::int32_t b) {
  std::int64_t d = std::int64_t{a} - b;
  d = std::clamp<std::int64_t>(d, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(d);
}

}  // namespace

std::optional<std::array<std::uint32_t, 4>> four_cardinals(const xcb_get_property_reply_t &reply) {
  if (reply.format != 32 || reply.type != XCB_ATOM_CARDINAL || reply.value_len < 4) return std::nullopt;
  // The value follows the 32-byte header; `length` counts the 4-byte words
  // after it that the reply really holds.
  if (reply.length < 4) return std::nullopt;
  std::array<std::uint32_t, 4> values;
  std::memcpy(values.data(), xcb_get_property_value(&reply), sizeof values);
  return values;
}

std::optional<WorkArea> work_area_from_reply(const xcb_get_property_reply_t &reply) {
  const auto values = four_cardinals(reply);
  if (!values || (*values)[2] == 0 || (*values)[3] == 0) return std::nullopt;
  return WorkArea{(*values)[2], (*values)[3]};
}

std::optional<WorkArea> query_work_area() {
  if (auto area = read_net_workarea()) return area;
  return read_screen_size();
}

float work_area_scale(const std::optional<WorkArea> &area) {
  if (!area) return 1.0f;
  // Each step rounded to single precision, as the scale has always been
  // computed; the 1920 x 1080 case gives 1.10551.
  const float by_height = static_cast<float>(area->height) * 0.91f / 889.0f;
  const float by_width = static_cast<float>(area->width) * 0.91f / 646.0f;
  return std::clamp(std::min(by_height, by_width), 0.6f, 3.0f);
}

std::string scale_factor_text(float scale) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(scale));
  return text;
}

PixelSize window_size_for_scale(float scale) {
  return {round_size(static_cast<float>(kWindowLogicalWidth) * scale),
          round_size(static_cast<float>(kWindowLogicalHeight) * scale)};
}

PixelSize outer_size(PixelSize inner, FrameExtents frame) {
  return {add_saturating(inner.width, add_saturating(frame.left, frame.right)),
          add_saturating(inner.height, add_saturating(frame.top, frame.bottom))};
}

PixelPoint centred_position(WorkArea area, PixelSize outer) {
  return {centre_axis(area.width, outer.width), centre_axis(area.height, outer.height)};
}

std::int32_t round_saturating(double value) {
  if (std::isnan(value)) return 0;
  double r = std::round(value);  // halves away from zero
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

PixelPoint drag_position(std::int32_t root_x, std::int32_t root_y, double grab_x, double grab_y, double scale) {
  return {sub_saturating(root_x, round_saturating(grab_x * scale)),
          sub_saturating(root_y, round_saturating(grab_y * scale))};
}

}  // namespace ravu::desktop
