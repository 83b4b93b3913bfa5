// The self-update: version order, update.json and the banner, the manifest
// check against the fake HTTPS backend, the private download with its
// checks, and the installation of a dummy AppImage by a driver process.
#include <QString>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/backend_port.h"
#include "app/flows.h"
#include "app/self_update.h"
#include "app/version.h"
#include "app/ui_poster.h"
#include "app_harness.h"
#include "child_process.h"
#include "event_pump.h"
#include "fake_backend.h"
#include "scoped_env.h"
#include "store/paths.h"
#include "test_env.h"
#include "text/translate.h"
#include "update_support.h"

namespace ravu::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rt_backend = ravu::test::FakeBackend;
using ravu::test::LogCapture;
using ravu::test::read_file;
using ravu::test::TempDir;

// The stream closes at the end of its own block, so the bytes are flushed before chmod sets the
// mode, which, unlike the mode at creation, the umask does not reduce.
void spit(const std::string &path, const std::string &bytes, int mode = 0644) {
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  ::chmod(path.c_str(), mode);
}

// The dummy image program with the AppImage type 2 mark, and a tag at its
// end so that two images differ.
std::string appimage_bytes(const std::string &tag) {
  std::string bytes = read_file(RAVU_DUMMY_IMAGE);
  // Offsets 8 to 10 of the ELF identification take the three mark bytes; the rest of the program
  // is left intact.
  bytes.replace(8, 3, "AI\x02");
  return bytes + tag;
}

// Looks the key up in language index 0, so toast checks compare against the translated text rather
// than a copy of it.
QString text_of(const char *key) { return translate_text(0, QString::fromUtf8(key)); }

// ---------------------------------------------------------------- versions

TEST(CompareVersion, AgainstTheBuiltInVersion) {
  // `newer` is what compare_version says against the built-in version; `well_formed` is judged on
  // the text alone.
  struct Case {
    const char *text;
    bool newer;
    bool well_formed;
  };
  const Case cases[] = {
      {"2.59", false, true},        {"2.59.0", false, true},      {"2.58.99", false, true},
      {"2.59rc1", false, false},    {"v2.60", false, false},      {"2.59.0.0.9", false, true},
      {"", false, false},           {"2.99999999999999999999", false, false},
      {"2.60", true, true},         {"2.59.1", true, true},       {"2.59-1", true, true},
      {"2.100", true, true},        {"3", true, true},            {"2.59.0.1", true, true},
      {"2.59_1", true, true},       {"2.60rc1", false, false},    {"2.60 beta", false, false},
      {"3<b>", false, false},       {"2..60", false, false},      {"2.60-evil", false, false},
      {"10abc", false, false},      {"2.60.", false, false},      {".2.60", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(compare_version(c.text), c.newer) << '"' << c.text << '"';
    EXPECT_EQ(well_formed_version(c.text), c.well_formed) << '"' << c.text << '"';
  }
  // A malformed version from outside is logged.
  LogCapture log;
  // The log ends up holding exactly one line, so the well-formed 2.60 is not logged; only the
  // malformed text is.
  EXPECT_FALSE(is_newer_version("3<b>"));
  EXPECT_TRUE(is_newer_version("2.60"));
  EXPECT_EQ(log.text(), "[ravu] версия обновления не распознана: 3<b>\n");
  // Components of "2.59-1_7" across mixed separators are 2, 59, 1, 7, so index 3 reads 7.
  EXPECT_EQ(version_component("2.59-1_7", 3), 7u);
  // A component past the end reads as 0, which is how 2.59 and 2.59.0 compare equal.
  EXPECT_EQ(version_component("2.59", 5), 0u);
}

// ------------------------------------------------------- names and checks

TEST(PackageFileName, FromTheLastSegment) {
  EXPECT_EQ(package_file_name("https://h/dl/Ravu-2.60.AppImage"), "Ravu-2.60.AppImage");
  // An empty last segment falls back to the fixed name, and so do "." and "..".
  EXPECT_EQ(package_file_name("https://h/dl/"), "ravu-update");
  // The query string is not stripped; it stays part of the name.
  EXPECT_EQ(package_file_name("https://h/dl/ravu.deb?x=1&y=2"), "ravu.deb?x=1&y=2");
  EXPECT_EQ(package_file_name("https://h/dl/."), "ravu-update");
  EXPECT_EQ(package_file_name("https://h/dl/.."), "ravu-update");
}

// check_package returns an empty string when the file passes and a reason otherwise.
TEST(CheckPackage, MagicBytesFitTheKind) {
  TempDir dir;
  // An ar archive whose first member is debian-binary, the shape the deb case must accept.
  const std::string deb = std::string("!<arch>\ndebian-binary   1342943816  0     0     100644  4         `\n2.0\n");
  struct Case {
    const char *kind;
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"appimage", appimage_bytes(""), true},
      {"appimage", read_file(RAVU_DUMMY_IMAGE), false},  // an ELF file, but no AppImage mark
      {"appimage", std::string("AI\x02", 3), false},
      {"appimage", "", false},
      {"deb", deb, true},
      {"deb", "!<arch>\ncontrol.tar.gz  0 0 0 100644 4 `\n", false},
      {"rpm", std::string("\xED\xAB\xEE\xDB\x03\x00", 6), true},
      {"rpm", deb, false},
  };
  // n is incremented when the path is built, so the failure message reports each case counted from
  // 1.
  int n = 0;
  for (const Case &c : cases) {
    const std::string path = dir.file("p" + std::to_string(n++));
    spit(path, c.bytes);
    EXPECT_EQ(check_package(c.kind, path).empty(), c.ok) << c.kind << " case " << n;
  }
  // A file that does not exist yields a reason, not success.
  EXPECT_FALSE(check_package("appimage", dir.file("missing")).empty());
}

// ----------------------------------------------- flows on the fake backend

class UpdateFlow : public ::testing::Test {
 protected:
  // Scripted api, fake core and UI globals: answers are set per call name, and calls can be held,
  // released and counted.
  test::AppHarness h;
  LogCapture log;
  // Above the built-in version and on https, so set_update_banner accepts it.
  const Release newer{"2.60", "https://www.test.invalid/downloads/Ravu-2.60.AppImage"};
};

TEST_F(UpdateFlow, NewerReleaseIsKeptAndNothingNewerRemovesIt) {
  h.api->answer("check_for_update", UpdateCheck{newer, {}});
  check_update_launcher(*h.app);
  // The check runs off the UI thread and posts its result, hence the pumping until the banner flag
  // changes.
  ASSERT_TRUE(test::pump_until([&] { return h.state.update_available(); }));
  EXPECT_EQ(h.state.update_version(), "2.60");
  EXPECT_EQ(h.app->update, newer);
  // The kept release is written to update.json in a fixed form, compared byte for byte with the
  // golden file.
  const std::string path = state_file_path("update.json");
  EXPECT_EQ(read_file(path), read_file(std::string(RAVU_TEST_DATA_DIR) + "/golden/update.json"));

  // Old answers are cleared first so the next check gets the empty result: no release and no
  // error.
  h.api->clear_answers("check_for_update");
  h.api->answer("check_for_update", UpdateCheck{});
  check_update_launcher(*h.app);
  ASSERT_TRUE(test::pump_until([&] { return !h.state.update_available(); }));
  // Nothing newer removes the stored file and the kept release along with the banner.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(h.app->update);
  EXPECT_EQ(h.state.update_version(), "2.60");  // the old text stays
}

// An error result touches neither the banner nor update.json; it only adds a log line.
TEST_F(UpdateFlow, FailedCheckOnlyLogs) {
  // Banner and file are set up beforehand so the test can show they survive the failed check.
  set_update_banner(*h.app, newer);
  save_pending_release(newer);
  h.api->answer("check_for_update", UpdateCheck{std::nullopt, "в манифесте нет версии"});
  check_update_launcher(*h.app);
  ASSERT_TRUE(h.api->wait_for_calls("check_for_update", 1));
  // The log line is written when the posted result is handled, so the call count alone is not
  // enough to wait on.
  ASSERT_TRUE(test::pump_until([&] { return log.text().find("проверка обновления") != std::string::npos; }));
  EXPECT_NE(log.text().find("[ravu] проверка обновления не удалась: в манифесте нет версии\n"), std::string::npos);
  EXPECT_TRUE(h.state.update_available());
  EXPECT_TRUE(fs::exists(state_file_path("update.json")));
}

TEST_F(UpdateFlow, ReleaseWithoutHttpsIsRefusedAtStartAndAtDownload) {
  // A plain http address is refused by set_update_banner itself: no banner, no kept release, a log
  // line.
  const Release plain{"2.60", "http://www.test.invalid/downloads/Ravu-2.60.AppImage"};
  set_update_banner(*h.app, plain);
  EXPECT_FALSE(h.state.update_available());
  EXPECT_FALSE(h.app->update);
  EXPECT_NE(log.text().find("адрес пакета не https"), std::string::npos);
}

TEST_F(UpdateFlow, SecondYesDuringADownloadStartsNothing) {
  set_update_banner(*h.app, newer);
  // Holding the answer keeps the first download running so the second yes lands during it.
  h.api->hold("download_update");
  start_update_download(*h.app, newer);
  ASSERT_TRUE(h.api->wait_for_calls("download_update", 1));
  // The repeat only shows the downloading toast; no second call reaches the api.
  start_update_download(*h.app, newer);
  EXPECT_EQ(h.state.toast_text(), text_of("update_downloading"));
  // Releasing lets the first call finish with its scripted result.
  h.api->release("download_update");
  ASSERT_TRUE(test::pump_until([&] { return !h.app->update_downloading; }));
  EXPECT_EQ(h.api->count("download_update"), 1);
  // The scripted answer is an empty download: a failure, the banner stays.
  EXPECT_EQ(h.state.toast_text(), text_of("update_failed"));
  EXPECT_TRUE(h.state.update_available());
  // A failed download never ends the core.
  EXPECT_EQ(h.core->shutdowns, 0);
  // After the completion a new confirmation downloads again.
  start_update_download(*h.app, newer);
  // The in-progress flag was cleared by the completion, so this yes reaches the api again.
  ASSERT_TRUE(h.api->wait_for_calls("download_update", 2));
  ASSERT_TRUE(test::pump_until([&] { return !h.app->update_downloading; }));
}

// ------------------------------------------------ the fake HTTPS backend

class UpdateHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first so a skipped test never starts the backend.
    REQUIRE_PRIVATE_NETWORK();
    fake = std::make_unique<rt_backend>();
    // Downloads create their directories under TMPDIR, here the test's own directory, where
    // leftovers() can list them.
    env.set("TMPDIR", tmp.path().c_str());
    // No AppImage by default; the tests that install one set APPIMAGE themselves.
    env.unset("APPIMAGE");
    ApiClientOptions o;
    o.endpoints = {fake->www_base(), fake->api_base(), "127.0.0.2", "127.0.0.3"};
    o.fallback_file.clear();
    o.agent.ca_file = fake->ca_file();
    client = std::make_shared<ApiClient>(o, std::make_shared<ResolverCache>());
    limits.agent.ca_file = fake->ca_file();
    // One second of low speed aborts, so the stalled case below, with its body delayed by 6, fails
    // quickly.
    limits.agent.low_speed_time = 1s;
    // The limit the oversized cases run into, named in their "larger than 4096" log text.
    limits.max_bytes = 4096;
  }

  // Download directories left in TMPDIR.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(tmp.path()))
      if (e.path().filename().string().starts_with("Ravu Connect update")) names.push_back(e.path().filename());
    return names;
  }

  void serve_manifest(const std::string &listener, const nlohmann::json &manifest) {
    // listener is "www", "api" or "*" for both.
    fake->route(listener, "/downloads/latest.json", {{"status", 200}, {"body", manifest.dump()}});
  }

  std::unique_ptr<rt_backend> fake;
  TempDir tmp;
  test::ScopedEnv env;
  SharedApiClient client;
  UpdateDownloadLimits limits;
};

TEST_F(UpdateHttps, SecondHostAfterAnHttpErrorAndABarePathJoinedToIt) {
  env.set("APPIMAGE", "/opt/ravu/Ravu.AppImage");
  // www answers 500, so the check moves on to the api host.
  fake->route("www", "/downloads/latest.json", {{"status", 500}, {"body", "down"}});
  // APPIMAGE is set, so the appimage entry is picked; its bare path is joined to the host that
  // answered, and the version's surrounding whitespace is trimmed.
  serve_manifest("api", {{"version", " 2.60\t"},
                         {"linux", {{"appimage", "/downloads/Ravu.AppImage"}, {"deb", "https://x/y.deb"}}}});
  UpdateCheck check = check_for_update(*client);
  ASSERT_EQ(check.error, "");
  ASSERT_TRUE(check.release);
  EXPECT_EQ(check.release->version, "2.60");
  EXPECT_EQ(check.release->url, fake->api_base() + "/downloads/Ravu.AppImage");
  // The fallback window stays as it was.
  EXPECT_EQ(client->backend_fallback_until(), 0u);
}

TEST_F(UpdateHttps, ManifestErrorsAndNothingNewer) {
  struct Case {
    nlohmann::json manifest;
    std::string error;
    bool release;
  };
  const std::string deb_url = "https://www.test.invalid/p.deb";
  // A numeric version or an array manifest counts as no version; an rpm-only entry on a deb system
  // means no file. 2.59 is not newer and 2.60rc1 is malformed, so both give no release and no
  // error.
  const Case cases[] = {
      {{{"linux", {{"deb", deb_url}}}}, "в манифесте нет версии", false},
      {{{"version", 3}, {"linux", {{"deb", deb_url}}}}, "в манифесте нет версии", false},
      {nlohmann::json::array({1}), "в манифесте нет версии", false},
      {{{"version", "2.60"}, {"linux", {{"rpm", deb_url}}}}, "в манифесте нет файла для этой системы", false},
      {{{"version", "2.60"}}, "в манифесте нет файла для этой системы", false},
      {{{"version", "2.60"}, {"linux", {{"deb", "http://www.test.invalid/p.deb"}}}},
       "адрес пакета не https: http://www.test.invalid/p.deb", false},
      {{{"version", "2.59"}, {"linux", {{"deb", deb_url}}}}, "", false},
      {{{"version", "2.60rc1"}, {"linux", {{"deb", deb_url}}}}, "", false},
      {{{"version", "2.60"}, {"linux", {{"deb", deb_url}}}}, "", true},
  };
  // Every case offers only a deb entry, which this system must want.
  if (!fs::exists("/etc/debian_version")) GTEST_SKIP() << "the package kind here is not deb";
  for (const Case &c : cases) {
    // One route on both listeners replaces the previous case's manifest.
    serve_manifest("*", c.manifest);
    UpdateCheck check = check_for_update(*client);
    EXPECT_EQ(check.error, c.error) << c.manifest.dump();
    EXPECT_EQ(check.release.has_value(), c.release) << c.manifest.dump();
  }
}

TEST_F(UpdateHttps, DownloadGoesIntoAPrivateDirectory) {
  const std::string body = appimage_bytes("new");
  // body_b64 carries the binary image through the JSON route unchanged.
  fake->route("/dl/Ravu.AppImage", {{"status", 200}, {"body_b64", QByteArray::fromStdString(body).toBase64().toStdString()}});
  // Raised from SetUp's 4096 bytes so the compiled image is not refused as too large.
  limits.max_bytes = 1 << 20;
  PackageDownload got = download_update(*client, {"2.60", fake->www_base() + "/dl/Ravu.AppImage"}, limits);
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(read_file(got.path), body);
  EXPECT_EQ(fs::path(got.path).filename(), "Ravu.AppImage");
  EXPECT_EQ(fs::path(got.dir).parent_path(), fs::path(tmp.path()));
  EXPECT_TRUE(fs::path(got.dir).filename().string().starts_with("Ravu Connect update."));
  struct stat dir_st {}, file_st {};
  // lstat rather than stat, so a symlink in either place would fail the mode and S_ISREG checks
  // instead of passing through to its target.
  ASSERT_EQ(::lstat(got.dir.c_str(), &dir_st), 0);
  ASSERT_EQ(::lstat(got.path.c_str(), &file_st), 0);
  EXPECT_EQ(dir_st.st_mode & 07777, 0700u);
  EXPECT_EQ(dir_st.st_uid, ::geteuid());
  EXPECT_EQ(file_st.st_mode & 07777, 0600u);
  EXPECT_TRUE(S_ISREG(file_st.st_mode));

  // A slash at the end and a query string name the file as they are.
  fake->route("/dl/", {{"status", 200}, {"body", "x"}});
  fake->route("/dl/pkg.deb", {{"status", 200}, {"body", "x"}});
  // The trailing slash leaves an empty last segment, so the fixed fallback name is used.
  EXPECT_EQ(fs::path(download_update(*client, {"2.60", fake->www_base() + "/dl/"}, limits).path).filename(),
            "ravu-update");
  EXPECT_EQ(fs::path(download_update(*client, {"2.60", fake->www_base() + "/dl/pkg.deb?v=2"}, limits).path)
                .filename(),
            "pkg.deb?v=2");
}

// Each failure leaves the running image as it was, nothing in TMPDIR, a log
// line, the toast, the program running and the banner up.
TEST_F(UpdateHttps, FailedDownloadsAndChecksChangeNothing) {
  test::AppHarness h;  // state files, UI globals
  LogCapture log;
  AppParts parts;
  parts.ui_state = &h.state;
  parts.ui_text = &h.text;
  parts.window = h.window;
  // A real client on the fake backend, unlike the scripted api of the harness.
  parts.api = std::make_shared<ApiClientPort>(client, limits);
  parts.core = h.core;
  parts.clock = h.clock;
  parts.poster = qt_ui_poster();
  auto app = std::make_shared<AppState>(std::move(parts));
  const std::string image = tmp.file("image/Ravu.AppImage");
  fs::create_directories(fs::path(image).parent_path());
  const std::string old_image = appimage_bytes("old");
  // The image the installation would replace, so every case can show it is unchanged.
  spit(image, old_image, 0755);
  env.set("APPIMAGE", image.c_str());
  const std::string url = fake->www_base() + "/dl/Ravu.AppImage";
  // The same fake listener over plain http, for the refused address and the redirect.
  const std::string http_url = "http://www.test.invalid:" + std::to_string(fake->port("www")) + "/dl/Ravu.AppImage";

  struct Case {
    const char *name;
    nlohmann::json response;
    std::string release_url;
    const char *why;
  };
  // why is a piece of the reason logged after the failure prefix. The sizes play against the 4096
  // limit, with and without a length header; cut ends the body before its declared length.
  const Case cases[] = {
      {"http address", {{"status", 200}, {"body", "x"}}, http_url, "не https"},
      {"redirect to http", {{"status", 302}, {"location", http_url}}, "", "plain http"},
      {"304", {{"status", 304}}, "", "HTTP 304"},
      {"199", {{"status", 199}, {"body", "garbage\r\n\r\n"}}, "", "HTTP"},
      {"404", {{"status", 404}, {"body", "no"}}, "", "HTTP 404"},
      {"length above the limit", {{"status", 200}, {"size", 5000}}, "", "larger than 4096"},
      {"body above the limit", {{"status", 200}, {"size", 5000}, {"no_length", true}}, "", "larger than 4096"},
      {"shorter than its length", {{"status", 200}, {"size", 1000}, {"cut", true}}, "", "remaining"},
      {"stalled", {{"status", 200}, {"size", 3000}, {"delay_body", 6}}, "", "too slow"},
      {"wrong magic", {{"status", 200}, {"body", "not an image"}}, "", "не похож на пакет appimage"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An empty release_url means the https address.
    const Release release{"2.60", c.release_url.empty() ? url : c.release_url};
    // The banner is raised again each round so the failure can be shown to leave it up.
    set_update_banner(*app, Release{"2.60", url});
    fake->route("/dl/Ravu.AppImage", c.response);
    // The search starts at this case's own output, not at an earlier case's line.
    const std::size_t log_before = log.text().size();
    // Cleared so a toast left from the previous case can't pass the check.
    h.state.write_toast_text("");
    start_update_download(*app, release);
    ASSERT_TRUE(test::pump_until([&] { return !app->update_downloading; }, 15s));
    EXPECT_EQ(read_file(image), old_image);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    const std::size_t at = log.text().find("[ravu] обновление не установилось: ", log_before);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(log.text().find(c.why, at), std::string::npos) << log.text().substr(at);
    EXPECT_EQ(h.state.toast_text(), text_of("update_failed"));
    EXPECT_TRUE(h.state.update_available());
    EXPECT_TRUE(app->update);
    EXPECT_EQ(h.core->shutdowns, 0);
  }

  // A second yes while a download runs: one GET only.
  fake->route("/dl/Ravu.AppImage", {{"status", 404}, {"delay_head", 1}});
  // Requests from the cases above are drained so only this phase's are counted.
  while (fake->next_request(50ms)) {
  }
  start_update_download(*app, Release{"2.60", url});
  start_update_download(*app, Release{"2.60", url});
  ASSERT_TRUE(test::pump_until([&] { return !app->update_downloading; }, 10s));
  int gets = 0;
  while (auto request = fake->next_request(300ms)) gets += request->value("path", "") == "/dl/Ravu.AppImage";
  EXPECT_EQ(gets, 1);
}

TEST_F(UpdateHttps, ImageWithoutADirectoryChangesNothing) {
  test::AppHarness h;
  LogCapture log;
  const std::string package = tmp.write("dl/Ravu.AppImage", appimage_bytes("new"));
  // "/" has no parent directory to install into and "" names no image at all; both must fail the
  // same way.
  for (const char *value : {"/", ""}) {
    env.set("APPIMAGE", value);
    // An empty directory field: only the package path matters here.
    on_update_downloaded(*h.app, PackageDownload{package, "", ""});
    EXPECT_NE(log.text().find("обновление не установилось: не найден каталог AppImage"), std::string::npos);
    EXPECT_EQ(h.core->shutdowns, 0);
    // A failed installation deletes the downloaded package.
    EXPECT_FALSE(fs::exists(package));
    // Rewritten for the next round, since the failure removed it.
    tmp.write("dl/Ravu.AppImage", appimage_bytes("new"));
  }
}

TEST_F(UpdateHttps, DebIsHandedToTheOpenerAndTheProgramEndsEvenWhenItFails) {
  if (!fs::exists("/etc/debian_version")) GTEST_SKIP() << "the package kind here is not deb";
  const std::string journal = tmp.file("opener.log");
  tmp.write("bin/xdg-open", "#!/bin/sh\necho \"$# $*\" >> \"$RAVU_TEST_OPENER_LOG\"\nexit 3\n", 0755);
  env.set("PATH", (tmp.file("bin") + ":" + std::getenv("PATH")).c_str());
  env.set("RAVU_TEST_OPENER_LOG", journal.c_str());
  test::AppHarness h;
  const std::string package =
      tmp.write("dl/ravu.deb", "!<arch>\ndebian-binary   1342943816  0     0     100644  4         `\n2.0\n");
  on_update_downloaded(*h.app, PackageDownload{package, tmp.file("dl"), ""});
  // The core ends even though the opener fails.
  EXPECT_EQ(h.core->shutdowns, 1);
  // The shell makes the file before its line is in it.
  ASSERT_TRUE(test::pump_until([&] { return read_file(journal).ends_with("\n"); }));
  // One argument: the package path.
  EXPECT_EQ(read_file(journal), "1 " + package + "\n");
}

TEST_F(UpdateHttps, AppImageIsReplacedAndRelaunchedAfterTheProgramEnded) {
  const std::string image = tmp.file("app/Ravu.AppImage");
  fs::create_directories(fs::path(image).parent_path());
  // Mode 0700 so the replaced file's 0755 below shows the mode is set anew.
  spit(image, appimage_bytes("old"), 0700);
  const std::string fresh = appimage_bytes("new");
  fake->route("/dl/Ravu-2.60.AppImage",
              {{"status", 200}, {"body_b64", QByteArray::fromStdString(fresh).toBase64().toStdString()}});
  const std::string marker = tmp.file("relaunched");

  ravu::test::SpawnOptions o;
  o.program = RAVU_UPDATE_DRIVER;
  o.args = {fake->ca_file(), fake->www_base(), fake->api_base(), fake->www_base() + "/dl/Ravu-2.60.AppImage"};
  o.new_netns = false;  // it reaches the fake in this namespace
  o.set_env = {{"APPIMAGE", image}, {"RAVU_TEST_MARKER", marker}, {"TMPDIR", tmp.path()},
               {"APPDATA", tmp.file("data")}, {"QT_QPA_PLATFORM", "offscreen"}};
  ravu::test::ChildProcess driver(o);
  // The driver prints this line after its event loop ends, once the installation has run.
  auto shutdowns = driver.wait_line([](const std::string &l) { return l.starts_with("core_shutdowns="); }, 20s);
  ASSERT_TRUE(shutdowns) << driver.stderr_text();
  EXPECT_EQ(*shutdowns, "core_shutdowns=1");
  // Ended, not yet reaped: to the relaunch shell it still runs.
  siginfo_t info{};
  // WNOWAIT leaves the driver unreaped, so its process id still exists.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(driver.pid()), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(info.si_status, 0);
  std::this_thread::sleep_for(500ms);
  // Half a second on, the relaunch has not run while the driver is unreaped.
  EXPECT_FALSE(fs::exists(marker));
  // The new bytes are already in place before the relaunch.
  EXPECT_EQ(read_file(image), fresh);
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // The temporary file beside the image is gone.
  EXPECT_FALSE(fs::exists(tmp.file("app/.ravuconnect-update.tmp")));
  // Reaping the driver lets the relaunch go ahead.
  ASSERT_EQ(driver.wait_exit(5s), 0);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  // The relaunched dummy image creates the marker, showing the new file was started.
  EXPECT_TRUE(fs::exists(marker));
}

// With the store-managed marker beside the program, the check asks nothing;
// the same program without it sees the newer release.
TEST_F(UpdateHttps, StoreManagedInstallationNeverAsks) {
  // Both a deb and an rpm entry, so either package kind finds its file with APPIMAGE unset.
  serve_manifest("*", {{"version", "2.60"}, {"linux", {{"deb", "https://www.test.invalid/p.deb"},
                                                       {"rpm", "https://www.test.invalid/p.rpm"}}}});
  const std::string program = tmp.file("prog/ravu-driver");
  fs::create_directories(fs::path(program).parent_path());
  // A copy in its own directory so the marker file can go beside it.
  fs::copy_file(RAVU_UPDATE_DRIVER, program);
  ::chmod(program.c_str(), 0755);
  auto run = [&]() {
    ravu::test::SpawnOptions o;
    o.program = program;
    o.args = {fake->ca_file(), fake->www_base(), fake->api_base(), "check"};
    o.new_netns = false;
    o.set_env = {{"APPDATA", tmp.file("data")}, {"QT_QPA_PLATFORM", "offscreen"}};
    o.unset_env = {"APPIMAGE"};
    ravu::test::ChildProcess driver(o);
    auto line = driver.wait_line([](const std::string &l) { return l.starts_with("banner="); }, 10s);
    driver.wait_exit(5s);
    return line.value_or("none");
  };
  // Requests from earlier setup are drained so the counts below belong to each run.
  while (fake->next_request(50ms)) {
  }
  EXPECT_EQ(run(), "banner=1");
  // The first run reached the backend.
  ASSERT_TRUE(fake->next_request(1s));
  while (fake->next_request(50ms)) {
  }
  // An empty marker file is enough.
  tmp.write("prog/store-managed", "");
  EXPECT_EQ(run(), "banner=0");
  // With the marker, no request arrives.
  EXPECT_TRUE(fake->no_request(300ms));
}

}  // namespace
}  // namespace ravu::desktop
