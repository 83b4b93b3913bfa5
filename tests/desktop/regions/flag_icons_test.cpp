// Flag pictures: the cache name, downloads from the fake backend over real
// TLS with a copy kept on disk, failures and their back-off.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include "api/http_agent.h"
#include "app/flag_icons.h"
#include "app/flows.h"
#include "app_harness.h"
#include "event_pump.h"
#include "fake_backend.h"
#include "region_test_support.h"

namespace ravu::desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Encodes with Qt's PNG writer, so the tests serve and cache real PNG bytes.
std::string png_bytes(const QImage &image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Three pixels: transparent red, opaque, half transparent.
std::string three_pixels() {
  QImage image(3, 1, QImage::Format_ARGB32);
  image.setPixelColor(0, 0, QColor(255, 0, 0, 0));
  image.setPixelColor(1, 0, QColor(10, 20, 30, 255));
  image.setPixelColor(2, 0, QColor(200, 100, 50, 128));
  return png_bytes(image);
}

// The standard CRC-32 that PNG chunks carry, computed bit by bit; 0u - (crc & 1u) is all ones only
// when the low bit is set, so the polynomial is XORed in only then.
std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Four bytes, most significant first, the order PNG uses for lengths and sizes.
std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  // The length counts only the data, while the CRC covers the type and the data; for example, a
  // 13-byte IHDR makes a chunk of 4 + 4 + 13 + 4 = 25 bytes.
  return be32(std::uint32_t(data.size())) + body + be32(crc32_of(body));
}

// 63 bytes whose header claims 11585 x 11585 RGBA pixels (just under the
// decoder's 512 MiB cap).
std::string huge_claim() {
  // Width and height are 11585 each; the 63 bytes checked below are 8 for the signature, 25 for
  // IHDR, 18 for IDAT with its 6 data bytes, and 12 for the empty IEND.
  std::string ihdr = be32(11585) + be32(11585) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00", 6)) +
         chunk("IEND", "");
}

// Base64 for the fake's body_b64 field, since these bytes are not text.
std::string b64(const std::string &bytes) {
  return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

bool exists(const std::string &path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::size_t count_of(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  // The search restarts one byte past each hit, so overlapping hits count too.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FlagCacheName, SixteenLowerCaseHexDigitsOfFnv1a) {
  // An empty input folds in no byte, so the name is the 64-bit FNV-1a start value itself.
  EXPECT_EQ(flag_cache_name("a"), "af63dc4c8601ec8c.png");
  EXPECT_EQ(flag_cache_name(""), "cbf29ce484222325.png");
  const std::regex shape("[0-9a-f]{16}\\.png");
  // A long input and a non-UTF-8 one with an embedded NUL still give exactly sixteen hex digits.
  for (const std::string &url : {std::string("https://x.test/1.png"), std::string(10000, 'z'), std::string("\xff\x00", 2)})
    EXPECT_TRUE(std::regex_match(flag_cache_name(url), shape)) << flag_cache_name(url);
}

TEST(FlagCacheName, PathIsInTheFlagsDirectoryWhichIsMadeOnTheWay) {
  ravu::test::TempDir base;
  test::ScopedEnv env;
  env.set("LOCALAPPDATA", base.file("local").c_str());
  // The usual umask would leave new directories open to everyone's reading.
  const mode_t umask_before = ::umask(022);
  EXPECT_EQ(flag_cache_path("a"), base.file("local/Ravu Connect/flags/af63dc4c8601ec8c.png"));
  ::umask(umask_before);
  // Every directory on the way is made and limited to its owner, not only the last one.
  for (const char *dir : {"local", "local/Ravu Connect", "local/Ravu Connect/flags"}) {
    struct stat st {};
    ASSERT_EQ(::stat(base.file(dir).c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
  }
}

TEST(FlagDecode, AHugeClaimIsRefusedBeforeAnyPixelMemory) {
  const std::string bytes = huge_claim();
  ASSERT_EQ(bytes.size(), 63u);
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  EXPECT_FALSE(decode_png_icon(bytes, kFlagMaxPixels));
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB";
  // A flag at the limit still decodes.
  QImage edge(1024, 1024, QImage::Format_ARGB32);
  edge.fill(Qt::red);
  // 1024 x 1024 fits within kFlagMaxPixels, but one more column goes over it; without the cap
  // argument the same wider image decodes.
  EXPECT_TRUE(decode_png_icon(png_bytes(edge), kFlagMaxPixels));
  QImage over(1025, 1024, QImage::Format_ARGB32);
  over.fill(Qt::red);
  EXPECT_FALSE(decode_png_icon(png_bytes(over), kFlagMaxPixels));
  EXPECT_TRUE(decode_png_icon(png_bytes(over)));
}

class FlagDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("LOCALAPPDATA", cache.path().c_str());
    // The flag agent's own settings, made to trust the fake's CA for real TLS.
    AgentSettings settings = flag_agent_settings();
    settings.ca_file = fake.ca_file();
    const int port = fake.port("www");
    agent = std::make_unique<HttpAgent>(settings, [port](std::string_view url, std::chrono::milliseconds) {
      auto parts = split_url(url);
      if (!parts || parts->host != "www.test.invalid") return ResolveAnswer{{}, "unknown host"};
      return ResolveAnswer{{{"127.0.0.2", port}}, {}};
    });
  }
  std::string url(const std::string &path) const { return fake.www_base() + path; }
  void serve(const std::string &path, const std::string &bytes) {
    // Served as base64 so the PNG bytes pass unchanged through the route's JSON.
    fake.route("www", path, {{"status", 200}, {"body_b64", b64(bytes)}});
  }

  ravu::test::FakeBackend fake;
  ravu::test::TempDir cache;
  test::ScopedEnv env;
  std::unique_ptr<HttpAgent> agent;
  test::LogCapture log;
};

TEST_F(FlagDownload, DecodesPremultipliesAndKeepsTheDownloadedBytes) {
  const std::string png = three_pixels();
  serve("/flags/de.png", png);
  auto icon = download_flag_icon(url("/flags/de.png"), *agent);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 3u);
  EXPECT_EQ(icon->height, 1u);
  // Premultiplied RGBA: alpha 0 zeroes the first pixel, the opaque one is unchanged, and the third
  // becomes 200*128/255 ≈ 100, 100*128/255 ≈ 50, 50*128/255 ≈ 25.
  EXPECT_EQ(icon->pixels, (std::vector<std::uint8_t>{0, 0, 0, 0, 10, 20, 30, 255, 100, 50, 25, 128}));
  // The cache holds the downloaded bytes themselves, not a re-encoding.
  EXPECT_EQ(ravu::test::read_file(flag_cache_path(url("/flags/de.png"))), png);
  EXPECT_EQ(log.text(), "");
  // The image the rows get holds the same premultiplied bytes.
  const QImage image = flag_image_from(*icon);
  EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
  // Twelve bytes: three pixels of four bytes each.
  EXPECT_EQ(std::memcmp(image.constScanLine(0), icon->pixels.data(), 12), 0);
}

TEST_F(FlagDownload, ACachedCopyWorksWithTheBackendDown) {
  const std::string u = url("/flags/fi.png");
  std::string path = flag_cache_path(u);
  {
    // The cache file is written directly, before the backend is set down.
    FILE *f = std::fopen(path.c_str(), "wb");
    const std::string png = three_pixels();
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  fake.mode("www", "down");
  auto icon = download_flag_icon(u, *agent);
  ASSERT_TRUE(icon);
  // Byte 4 is the opaque pixel's red, 10, so the icon was decoded from the cached bytes.
  EXPECT_EQ(icon->pixels[4], 10);
  // No request reaches the fake within 100 ms, so a cached copy that decodes skips the network.
  EXPECT_TRUE(fake.no_request(100ms));
}

struct BadCache {
  const char *name;
  std::string content;
};

class FlagBadCache : public FlagDownload, public ::testing::WithParamInterface<BadCache> {};

TEST_P(FlagBadCache, IsDownloadedAgainAndReplaced) {
  const std::string u = url("/flags/nl.png");
  const std::string png = three_pixels();
  serve("/flags/nl.png", png);
  const std::string path = flag_cache_path(u);
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(GetParam().content.data(), 1, GetParam().content.size(), f);
  std::fclose(f);
  // A cache file that fails to decode leads to a fresh download, which overwrites it.
  EXPECT_TRUE(download_flag_icon(u, *agent));
  ASSERT_TRUE(fake.next_request());
  EXPECT_EQ(ravu::test::read_file(path), png);
}

// Empty, HTML, and a PNG cut to 40 bytes: none of them decodes.
INSTANTIATE_TEST_SUITE_P(Table, FlagBadCache,
                         ::testing::Values(BadCache{"empty", ""}, BadCache{"html", "<html>error</html>"},
                                           BadCache{"cut_png", three_pixels().substr(0, 40)}),
                         [](const auto &info) { return std::string(info.param.name); });

struct Failure {
  const char *name;
  json response;
  const char *reason;  // nullptr: no log line
};

class FlagFailure : public FlagDownload, public ::testing::WithParamInterface<Failure> {};

// Each failure leaves no cache file; with reason nullptr nothing is logged, otherwise exactly one
// line starting with the prefix, the URL and the reason.
TEST_P(FlagFailure, LeavesNoFileAndAtMostOneLogLine) {
  const Failure &c = GetParam();
  fake.route("www", "/flags/x.png", c.response);
  const std::string u = url("/flags/x.png");
  EXPECT_FALSE(download_flag_icon(u, *agent));
  EXPECT_FALSE(exists(flag_cache_path(u)));
  const std::string text = log.text();
  if (!c.reason) {
    EXPECT_EQ(text, "");
    return;
  }
  EXPECT_EQ(count_of(text, "\n"), 1u) << text;
  // rfind from position 0 matches only at the start, so this checks a prefix.
  EXPECT_EQ(text.rfind("[ravu] флаг " + u + ": " + c.reason, 0), 0u) << text;
}

// An empty reason accepts any text after the URL; the HTML page and the huge claim fail without a
// log line.
INSTANTIATE_TEST_SUITE_P(
    Table, FlagFailure,
    ::testing::Values(Failure{"status_500", {{"status", 500}, {"body", "boom"}}, "HTTP 500"},
                      Failure{"status_404", {{"status", 404}}, "HTTP 404"},
                      Failure{"oversized", {{"status", 200}, {"size", 600 * 1024}}, "Response body larger than"},
                      Failure{"html_page", {{"status", 200}, {"body", "<!doctype html><p>ok</p>"}}, nullptr},
                      Failure{"reset_mid_body", {{"status", 200}, {"body", "PNG partial"}, {"cut", true}}, ""},
                      Failure{"reset_before_answer", {{"reset", true}}, ""},
                      Failure{"huge_claim", {{"status", 200}, {"body_b64", b64(huge_claim())}}, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// The flow around the downloads, with the program's own agent: nothing
// listens on 127.0.0.1:9 in this namespace, so every download there fails.
class FlagRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("LOCALAPPDATA", cache.path().c_str());
    h.app->account.code = "1";
  }
  // Waits until no flag load is in flight.
  void settle() {
    ASSERT_TRUE(test::pump_until([&] { return h.app->flag_requests.empty(); }, 10s));
  }
  void put_cached(const std::string &url, const std::string &bytes) {
    FILE *f = std::fopen(flag_cache_path(url).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  ravu::test::TempDir cache;
  test::ScopedEnv env;
  test::AppHarness h;
  test::LogCapture log;
  const std::string refused = "https://127.0.0.1:9/flag.png";
};

TEST_F(FlagRequests, AnEmptyUrlIsNeverAsked) {
  // An empty URL neither starts a load nor records a retry.
  request_flag_icon(*h.app, "");
  EXPECT_TRUE(h.app->flag_requests.empty());
  EXPECT_TRUE(h.app->flag_retries.empty());
}

TEST_F(FlagRequests, TwoRequestsOneLoadAndAFailureWaitsForItsBackOff) {
  request_flag_icon(*h.app, refused);
  // A second request for the same URL joins the first, leaving one entry in flag_requests.
  request_flag_icon(*h.app, refused);
  EXPECT_EQ(h.app->flag_requests.size(), 1u);
  settle();
  EXPECT_EQ(count_of(log.text(), "[ravu] флаг " + refused + ": "), 1u) << log.text();

  // After the first failure the wait is 60 s: at 59 s a request is still refused, and one more
  // second lets it load again.
  request_flag_icon(*h.app, refused);
  EXPECT_TRUE(h.app->flag_requests.empty());
  h.clock->advance(59s);
  request_flag_icon(*h.app, refused);
  EXPECT_TRUE(h.app->flag_requests.empty());
  h.clock->advance(1s);
  request_flag_icon(*h.app, refused);
  EXPECT_EQ(h.app->flag_requests.size(), 1u);
  settle();
  EXPECT_EQ(count_of(log.text(), "[ravu] флаг " + refused + ": "), 2u);
  // The next wait is twice as long, and it stops growing at an hour.
  EXPECT_EQ(h.app->flag_retries.at(refused).delay, 120s);
  // Each pass waits out the delay and fails again: 240, 480, 960, 1920, then 3840 capped to 3600
  // on the fifth pass, where it stays for the last three.
  for (int i = 0; i < 8; ++i) {
    h.clock->advance(h.app->flag_retries.at(refused).delay);
    request_flag_icon(*h.app, refused);
    settle();
  }
  EXPECT_EQ(h.app->flag_retries.at(refused).delay, std::chrono::milliseconds(1h));
}

TEST_F(FlagRequests, AnUnchangedListAsksAgainOnlyOnceTheBackOffHasPassed) {
  CountryDto de = test::region(1, "Германия");
  de.icon_url = refused;
  // The flag URL is refused, so the row gets no picture.
  apply_country_list(*h.app, {de});
  settle();
  EXPECT_FALSE(h.state.region_rows().rows()[0].has_flag);
  // The 20 s refresh with the same list: no new load.
  for (int i = 0; i < 2; ++i) {
    // The refreshes come 20 s and 40 s after the failure, still inside the 60 s back-off.
    h.clock->advance(20s);
    apply_country_list(*h.app, {de});
    EXPECT_TRUE(h.app->flag_requests.empty());
  }
  // The picture turns up (in the cache), and the back-off runs out.
  put_cached(refused, three_pixels());
  // At 60 s the back-off is over, and the load finds the cached file, so it succeeds without the
  // backend.
  h.clock->advance(20s);
  apply_country_list(*h.app, {de});
  EXPECT_EQ(h.app->flag_requests.size(), 1u);
  settle();
  // A success clears the URL's retry record.
  EXPECT_TRUE(h.app->flag_retries.empty());
  ASSERT_TRUE(h.app->flag_icons.count(refused));
  EXPECT_TRUE(h.state.region_rows().rows()[0].has_flag);
  EXPECT_EQ(h.state.region_rows().rows()[0].flag.size(), QSize(3, 1));
  EXPECT_TRUE(h.state.selected_region().has_flag);
  // The single log line is the first failure's.
  EXPECT_EQ(count_of(log.text(), "\n"), 1u) << log.text();
  // Loaded: never asked again.
  apply_country_list(*h.app, {de});
  // A URL already in flag_icons is not asked for again, by a list or directly.
  request_flag_icon(*h.app, refused);
  EXPECT_TRUE(h.app->flag_requests.empty());
}

}  // namespace
}  // namespace ravu::desktop
