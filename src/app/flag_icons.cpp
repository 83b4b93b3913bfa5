#include "app/flag_icons.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <variant>

#include <unistd.h>

#include "api/http_agent.h"
#include "api/request_thread.h"
#include "app/app_state.h"
#include "app/flows.h"
#include "linux/file_io.h"
#include "linux/log.h"
#include "ravu/private_dir.h"
#include "store/paths.h"

namespace ravu::desktop {

namespace {

// Why a download brought no bytes; empty when it did.
std::string download_failure(const HttpOutcome &outcome) {
  if (const auto *failure = std::get_if<HttpFailure>(&outcome)) {
    if (failure->is_status()) return "HTTP " + std::to_string(failure->status);
    return failure->description.empty() ? std::string("transport failure") : failure->description;
  }
  const auto &response = std::get<HttpResponse>(outcome);
  if (response.status < 200 || response.status > 299) return "HTTP " + std::to_string(response.status);
  return response.body_error;
}

std::optional<IconBitmap> decoded_flag(std::string_view bytes) {
  std::optional<IconBitmap> icon = decode_png_icon(bytes, kFlagMaxPixels);
  if (icon) premultiply_icon_pixels(*icon);
  return icon;
}

// The key waits before it is asked for again: 60 s, doubling up to 1 h.
void note_flag_failure(AppState &app, const std::string &url) {
  AppState::FlagRetry &retry = app.flag_retries[url];
  retry.delay = retry.delay.count() == 0 ? kFlagFirstRetry : std::min(retry.delay * 2, kFlagLongestRetry);
  retry.due = app.clock->now() + retry.delay;
}

}  // namespace

std::string flag_cache_name(std::string_view url) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : url) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char name[21];
  std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(hash));
  return name;
}

std::string flag_cache_path(const std::string &url) {
  const std::string dir = flag_cache_dir();
  make_private_dirs(dir);  // a failure shows as a failed cache read or write
  return join_path(dir, flag_cache_name(url));
}

std::optional<IconBitmap> download_flag_icon(const std::string &url, HttpAgent &agent) {
  const std::string path = flag_cache_path(url);
  FileRead cached = read_file(path, kFlagMaxBytes);
  if (cached.bytes && !cached.bytes->empty()) {
    if (auto icon = decoded_flag(*cached.bytes)) return icon;
    // A copy that does not decode would keep the flag away for good.
    ::unlink(path.c_str());
  }
  HttpRequest request;
  request.url = url;
  request.max_body = kFlagMaxBytes;
  HttpOutcome outcome = agent.send(request);
  if (std::string failure = download_failure(outcome); !failure.empty()) {
    log_ravu("флаг " + url + ": " + failure);
    return std::nullopt;
  }
  const std::string &body = std::get<HttpResponse>(outcome).body;
  std::optional<IconBitmap> icon = decoded_flag(body);
  // Only bytes that decode become the cached copy; a failed write only costs
  // a download in a later run.
  if (icon) write_file_atomic(path, body);
  return icon;
}

QImage flag_image_from(const IconBitmap &icon) {
  QImage image(int(icon.width), int(icon.height), QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) return image;
  const std::size_t row = std::size_t(icon.width) * 4;
  for (std::uint32_t y = 0; y < icon.height; ++y) std::memcpy(image.scanLine(int(y)), icon.pixels.data() + y * row, row);
  return image;
}

void request_flag_icon(AppState &app, const std::string &url) {
  if (url.empty() || app.flag_icons.count(url) || app.flag_requests.count(url)) return;
  if (auto retry = app.flag_retries.find(url); retry != app.flag_retries.end() && app.clock->now() < retry->second.due)
    return;
  app.flag_requests.insert(url);
  std::weak_ptr<AppState> weak = app.weak_from_this();
  const bool started = start_request<std::optional<IconBitmap>>(
      app.poster, [url] { return download_flag_icon(url, *default_http_agent()); },
      [weak, url](std::optional<IconBitmap> icon) {
        with_app(weak, [&](AppState &state) { on_flag_icon_loaded(state, url, std::move(icon)); });
      });
  if (started) return;
  log_ravu("не удалось создать поток для флага");
  app.flag_requests.erase(url);
  note_flag_failure(app, url);
}

void on_flag_icon_loaded(AppState &app, const std::string &url, std::optional<IconBitmap> icon) {
  app.flag_requests.erase(url);
  if (!icon) {
    note_flag_failure(app, url);
    return;
  }
  app.flag_retries.erase(url);
  app.flag_icons[url] = flag_image_from(*icon);
  build_region_lists(app);
  update_region_texts(app);
}

}  // namespace ravu::desktop
