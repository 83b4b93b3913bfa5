// Flag pictures of the regions: fetched once per URL at a time, kept on disk
// across runs, decoded away from the UI thread. A URL whose load failed is
// not asked for again until its back-off has passed.
#pragma once

#include <QImage>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "icons/png_icon.h"

namespace ravu::desktop {

class AppState;
class HttpAgent;

// No flag needs more; a larger claim is refused before any pixel memory.
inline constexpr std::uint64_t kFlagMaxPixels = 1024 * 1024;
inline constexpr std::size_t kFlagMaxBytes = 512 * 1024;
inline constexpr std::chrono::milliseconds kFlagFirstRetry = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kFlagLongestRetry = std::chrono::hours(1);

// 16 lower-case hexadecimal digits of the URL's 64-bit FNV-1a hash + ".png".
std::string flag_cache_name(std::string_view url);
// The URL's file in the flag cache; the cache directory is made on the way.
std::string flag_cache_path(const std::string &url);

// Worker thread: the cached copy when it decodes, else a download through
// `agent`. Only bytes that decode are kept; a failure is logged. The pixels
// come back premultiplied.
std::optional<IconBitmap> download_flag_icon(const std::string &url, HttpAgent &agent);

// UI thread: the end of one load.
void on_flag_icon_loaded(AppState &app, const std::string &url, std::optional<IconBitmap> icon);

// Premultiplied RGBA bytes as an image (copied).
QImage flag_image_from(const IconBitmap &icon);

}  // namespace ravu::desktop
