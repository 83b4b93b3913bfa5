#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "icons/png_icon.h"

namespace ravu::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct PngSpec {
  std::uint32_t width = 1, height = 1;
  int color_type = PNG_COLOR_TYPE_RGBA;
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<png_byte> trns_alpha;  // palette alpha values
  bool trns_grey = false;
  png_uint_16 trns_grey_value = 0;
  Bytes samples;  // packed rows as the PNG stores them
  const char* text = nullptr;  // a tEXt chunk before the image data
};

void append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), n);
}

// Writes a PNG with libpng so each pixel format can be built exactly.
std::string encode(const PngSpec& s) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "encoding failed";
    return {};
  }
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty())
    png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trns_alpha.empty())
    png_set_tRNS(png, info, s.trns_alpha.data(), static_cast<int>(s.trns_alpha.size()), nullptr);
  if (s.trns_grey) {
    png_color_16 c{};
    c.gray = s.trns_grey_value;
    png_set_tRNS(png, info, nullptr, 0, &c);
  }
  png_text comment{};
  if (s.text) {
    comment.compression = PNG_TEXT_COMPRESSION_NONE;
    comment.key = const_cast<char*>("Comment");
    comment.text = const_cast<char*>(s.text);
    png_set_text(png, info, &comment, 1);
  }
  png_write_info(png, info);
  size_t row_bytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows(s.height);
  Bytes samples = s.samples;
  samples.resize(row_bytes * s.height);
  for (std::uint32_t y = 0; y < s.height; ++y) rows[y] = samples.data() + y * row_bytes;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes rgba_pattern(std::uint32_t w, std::uint32_t h) {
  Bytes b;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      b.insert(b.end(), {std::uint8_t(x * 7), std::uint8_t(y * 11), std::uint8_t(x + y), std::uint8_t(255 - x)});
  return b;
}

TEST(PngIcon, PaletteWithTransparency) {
  PngSpec s;
  s.width = s.height = 16;
  s.color_type = PNG_COLOR_TYPE_PALETTE;
  s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  s.trns_alpha = {0, 128};  // the third entry stays opaque
  for (int i = 0; i < 256; ++i) s.samples.push_back(std::uint8_t(i % 3));
  auto bmp = decode_png_icon(encode(s));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->width, 16u);
  EXPECT_EQ(bmp->height, 16u);
  ASSERT_EQ(bmp->pixels.size(), 1024u);
  EXPECT_EQ(Bytes(bmp->pixels.begin(), bmp->pixels.begin() + 12),
            (Bytes{255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255}));
}

TEST(PngIcon, GreyFormatsBecomeRgba) {
  struct Case {
    const char* label;
    PngSpec spec;
    Bytes first_pixel;
  };
  PngSpec grey8;
  grey8.color_type = PNG_COLOR_TYPE_GRAY;
  grey8.samples = {200};
  PngSpec grey1;
  grey1.width = 8;
  grey1.color_type = PNG_COLOR_TYPE_GRAY;
  grey1.bit_depth = 1;
  grey1.samples = {0x80};
  PngSpec grey2;
  grey2.color_type = PNG_COLOR_TYPE_GRAY;
  grey2.bit_depth = 2;
  grey2.samples = {0x40};  // value 1 of 3
  PngSpec grey_trns;
  grey_trns.width = 2;
  grey_trns.color_type = PNG_COLOR_TYPE_GRAY;
  grey_trns.samples = {7, 8};
  grey_trns.trns_grey = true;
  grey_trns.trns_grey_value = 7;
  PngSpec grey_alpha16;
  grey_alpha16.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
  grey_alpha16.bit_depth = 16;
  grey_alpha16.samples = {0xFF, 0xFF, 0x80, 0x00};
  const Case cases[] = {
      {"grey 8", grey8, {200, 200, 200, 255}},
      {"grey 1", grey1, {255, 255, 255, 255}},
      {"grey 2", grey2, {85, 85, 85, 255}},
      {"grey with tRNS", grey_trns, {7, 7, 7, 0}},
      {"grey alpha 16", grey_alpha16, {255, 255, 255, 128}},
  };
  for (const auto& c : cases) {
    auto bmp = decode_png_icon(encode(c.spec));
    ASSERT_TRUE(bmp) << c.label;
    ASSERT_EQ(bmp->pixels.size(), size_t{c.spec.width} * c.spec.height * 4) << c.label;
    EXPECT_EQ(Bytes(bmp->pixels.begin(), bmp->pixels.begin() + 4), c.first_pixel) << c.label;
  }
}

TEST(PngIcon, SixteenBitAndInterlacedRgb) {
  PngSpec rgb16;
  rgb16.color_type = PNG_COLOR_TYPE_RGB;
  rgb16.bit_depth = 16;
  rgb16.samples = {0x12, 0x34, 0xFF, 0xFF, 0x00, 0x01};
  auto bmp = decode_png_icon(encode(rgb16));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->pixels, (Bytes{0x12, 0xFF, 0x00, 0xFF}));

  PngSpec adam7;
  adam7.width = 13;
  adam7.height = 9;
  adam7.interlaced = true;
  adam7.samples = rgba_pattern(13, 9);
  bmp = decode_png_icon(encode(adam7));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->pixels, adam7.samples);
}

std::string valid_icon() {
  PngSpec s;
  s.width = 24;
  s.height = 24;
  s.samples = rgba_pattern(24, 24);
  return encode(s);
}

// Rewrites the IHDR size and its CRC, so the file is well formed but lies.
std::string with_ihdr_size(std::string png, std::uint32_t w, std::uint32_t h) {
  auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = char(v >> (24 - 8 * i));
  };
  put32(16, w);
  put32(20, h);
  std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  put32(29, crc);
  return png;
}

// The same icon with a comment chunk, whose text is then damaged so that its
// checksum no longer matches.
std::pair<std::string, std::string> icon_with_comment() {
  PngSpec s;
  s.width = s.height = 8;
  s.samples = rgba_pattern(8, 8);
  s.text = "made by hand";
  std::string png = encode(s);
  std::string damaged = png;
  auto at = damaged.find("made by hand");
  if (at != std::string::npos) damaged[at] ^= 0x20;
  return {png, damaged};
}

TEST(PngIcon, RejectsDamagedAndForeignData) {
  std::string good = valid_icon();
  ASSERT_TRUE(decode_png_icon(good));
  std::string bad_crc = good;
  bad_crc[good.size() / 2] ^= 0x55;  // inside the image data
  auto [commented, bad_comment] = icon_with_comment();
  ASSERT_TRUE(decode_png_icon(commented));
  ASSERT_NE(commented, bad_comment);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"signature only", good.substr(0, 8)},
      {"truncated header", good.substr(0, 20)},
      {"truncated data", good.substr(0, good.size() / 2)},
      {"no end chunk", good.substr(0, good.size() - 12)},
      {"damaged data", bad_crc},
      // A failed check of any chunk, not only of the image data.
      {"damaged ancillary chunk", bad_comment},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\"/>"},
      {"jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)},
      {"claims a larger size", with_ihdr_size(good, 64, 64)},
      {"claims zero width", with_ihdr_size(good, 0, 24)},
      // 16384 x 16384 x 4 = 1 GiB, refused before any pixel memory.
      {"claims 1 GiB", with_ihdr_size(good, 16384, 16384)},
      {"claims 2^31 - 1 rows", with_ihdr_size(good, 1, 0x7FFFFFFF)},
  };
  for (const auto& [label, bytes] : cases) EXPECT_FALSE(decode_png_icon(bytes)) << label;
}

TEST(PngIcon, TrayPixmapsAreArgbAndSkipBadBlocks) {
  PngSpec one;
  one.samples = {10, 20, 30, 40};
  std::string first = encode(one);
  std::string second = valid_icon();
  auto pixmaps = decode_tray_icons({first, "not a png", second});
  ASSERT_EQ(pixmaps.size(), 2u);
  EXPECT_EQ(pixmaps[0].width, 1);
  EXPECT_EQ(pixmaps[0].argb, (Bytes{40, 10, 20, 30}));
  EXPECT_EQ(pixmaps[1].width, 24);
  EXPECT_EQ(pixmaps[1].height, 24);
  EXPECT_EQ(pixmaps[1].argb.size(), 24u * 24 * 4);
  EXPECT_TRUE(decode_tray_icons({}).empty());
}

TEST(PngIcon, Premultiply) {
  IconBitmap bmp{4, 1, {200, 100, 50, 128, 9, 8, 7, 255, 250, 251, 252, 0, 255, 255, 255, 1}};
  premultiply_icon_pixels(bmp);
  EXPECT_EQ(bmp.pixels, (Bytes{100, 50, 25, 128, 9, 8, 7, 255, 0, 0, 0, 0, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace ravu::desktop
