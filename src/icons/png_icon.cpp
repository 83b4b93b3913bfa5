#include "icons/png_icon.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

namespace ravu::desktop {
namespace {

struct MemoryInput {
  const unsigned char* data;
  size_t size;
  size_t pos = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (length > in->size - in->pos) png_error(png, "truncated");
  std::memcpy(out, in->data + in->pos, length);
  in->pos += length;
}

// libpng reports through longjmp; nothing is printed.
void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

struct Decoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Decoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Kept out of the function that calls setjmp, so no local there is changed
// between setjmp and longjmp.
bool decode_into(Decoder& d, MemoryInput& input, std::uint64_t max_pixels, IconBitmap& out,
                 std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_read_fn(d.png, &input, read_from_memory);
  // A checksum that fails counts as damage, in any chunk (libpng would
  // otherwise drop a bad ancillary chunk and go on).
  png_set_crc_action(d.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_user_limits(d.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(d.png, kMaxDecodedBytes);
  png_read_info(d.png, d.info);

  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  png_get_IHDR(d.png, d.info, &width, &height, &bit_depth, &color_type, nullptr, nullptr,
               nullptr);
  // The size is checked before any pixel memory exists.
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  if (pixels > max_pixels || pixels * 4 > kMaxDecodedBytes) return false;

  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
  if (png_get_valid(d.png, d.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d.png);
  if (bit_depth == 16) png_set_scale_16(d.png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(d.png);
  png_set_add_alpha(d.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  if (png_get_rowbytes(d.png, d.info) != static_cast<size_t>(width) * 4) return false;

  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height * 4);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.pixels.data() + size_t{y} * width * 4;
  png_read_image(d.png, rows.data());
  png_read_end(d.png, nullptr);
  return true;
}

}  // namespace

std::optional<IconBitmap> decode_png_icon(std::string_view bytes, std::uint64_t max_pixels) {
  if (bytes.size() < 8 ||
      png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
    return std::nullopt;
  Decoder d;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!d.png) return std::nullopt;
  d.info = png_create_info_struct(d.png);
  if (!d.info) return std::nullopt;
  MemoryInput input{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
  IconBitmap out;
  std::vector<png_bytep> rows;
  if (!decode_into(d, input, max_pixels, out, rows)) return std::nullopt;
  return out;
}

std::vector<TrayPixmap> decode_tray_icons(const std::vector<std::string_view>& pngs) {
  std::vector<TrayPixmap> out;
  for (auto png : pngs) {
    auto bitmap = decode_png_icon(png);
    if (!bitmap) continue;
    TrayPixmap pixmap;
    pixmap.width = static_cast<std::int32_t>(bitmap->width);
    pixmap.height = static_cast<std::int32_t>(bitmap->height);
    pixmap.argb = std::move(bitmap->pixels);
    for (size_t i = 0; i + 3 < pixmap.argb.size(); i += 4) {
      std::uint8_t a = pixmap.argb[i + 3];
      pixmap.argb[i + 3] = pixmap.argb[i + 2];
      pixmap.argb[i + 2] = pixmap.argb[i + 1];
      pixmap.argb[i + 1] = pixmap.argb[i];
      pixmap.argb[i] = a;
    }
    out.push_back(std::move(pixmap));
  }
  return out;
}

void premultiply_icon_pixels(IconBitmap& bitmap) {
  auto& p = bitmap.pixels;
  for (size_t i = 0; i + 3 < p.size(); i += 4) {
    unsigned a = p[i + 3];
    for (size_t c = 0; c < 3; ++c) p[i + c] = static_cast<std::uint8_t>((p[i + c] * a + 127) / 255);
  }
}

}  // namespace ravu::desktop
