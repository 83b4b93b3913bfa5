// PNG icons decoded into plain 8-bit RGBA, and the pixel forms their
// receivers want.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ravu::desktop {

// Straight (not premultiplied) RGBA, 4 bytes per pixel, rows top to bottom.
struct IconBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// A StatusNotifierItem pixmap: ARGB bytes per pixel (network byte order).
struct TrayPixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;
};

// No image more than this needs to be decoded.
inline constexpr std::uint64_t kMaxDecodedBytes = 512ull << 20;

// No pixel limit of the caller's own: only kMaxDecodedBytes holds.
inline constexpr std::uint64_t kAnyPixelCount = kMaxDecodedBytes / 4;

// Any PNG (palette, grey, alpha, 8 or 16 bits, interlaced) at its own size;
// nothing when the bytes are not a decodable PNG, need more than
// kMaxDecodedBytes or claim more than `max_pixels` pixels (refused from the
// header, before any pixel memory is taken).
std::optional<IconBitmap> decode_png_icon(std::string_view bytes, std::uint64_t max_pixels = kAnyPixelCount);
// The blocks that decode, in order, with their pixels as ARGB.
std::vector<TrayPixmap> decode_tray_icons(const std::vector<std::string_view>& pngs);
// c := (c * a + 127) / 255 for red, green and blue; alpha stays.
void premultiply_icon_pixels(IconBitmap& bitmap);

}  // namespace ravu::desktop
