// The screen's usable area, the UI scale derived from it, and the pixel
// arithmetic of placing and dragging the main window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct xcb_get_property_reply_t;

namespace ravu::desktop {

// The forms are laid out at this logical size.
inline constexpr int kWindowLogicalWidth = 646;
inline constexpr int kWindowLogicalHeight = 889;

// Only the size: the origin of the work area is not read.
struct WorkArea {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WorkArea &) const = default;
};

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelSize &) const = default;
};

struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PixelPoint &) const = default;
};

// Frame the window system adds around the window, in physical pixels.
struct FrameExtents {
  std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

// _NET_WORKAREA of the default screen's root window (never creating the
// atom), else the default screen's size; nothing without an X server. Each
// call opens and closes its own connection.
std::optional<WorkArea> query_work_area();

// The first four values of a property reply of type CARDINAL and format 32,
// read only when the reply itself carries them (its own length, not only
// the value length it claims).
std::optional<std::array<std::uint32_t, 4>> four_cardinals(const xcb_get_property_reply_t &reply);

// The size in a _NET_WORKAREA reply: its four values, with a width and
// height that are not 0.
std::optional<WorkArea> work_area_from_reply(const xcb_get_property_reply_t &reply);

// 91 % of the work area's height unless the width is tighter, within
// [0.6, 3.0], in single precision; 1.0 without a work area.
float work_area_scale(const std::optional<WorkArea> &area);

// The toolkit's scale-factor text: four digits after the point.
std::string scale_factor_text(float scale);

// 646 x 889 times the scale, rounded halves away from zero, clamped.
PixelSize window_size_for_scale(float scale);

// Outer size: inner size plus the frame, each sum saturating.
PixelSize outer_size(PixelSize inner, FrameExtents frame);

// Centred in the work area; an axis where the window does not fit gives 0.
PixelPoint centred_position(WorkArea area, PixelSize outer);

// Where the window goes while the first button drags it: the pointer's root
// position less the grab offset scaled to physical pixels.
PixelPoint drag_position(std::int32_t root_x, std::int32_t root_y, double grab_x, double grab_y,
                         double scale);

// The rounding of the scaled lengths: nearest, halves away from zero,
// saturating at the 32-bit range.
std::int32_t round_saturating(double value);

}  // namespace ravu::desktop
