#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state_fixture.h"
#include "store/account.h"
#include "store/countries.h"
#include "store/paths.h"
#include "store/record_json.h"
#include "store/release.h"

namespace ravu::desktop {
namespace {

using test::StateDirTest;

// --- directories -----------------------------------------------------------

struct DirCase {
  const char* userprofile;  // nullptr: unset
  const char* home;
  const char* appdata;
  const char* expected;
};

TEST(DataDirectory, FollowsTheEnvironmentRules) {
  const DirCase cases[] = {
      {nullptr, "/home/u", nullptr, "/home/u/.config/Ravu Connect"},
      {"/users/w", "/home/u", nullptr, "/users/w/.config/Ravu Connect"},
      {"", "/home/u", nullptr, "/home/u/.config/Ravu Connect"},
      {"", "", nullptr, "./.config/Ravu Connect"},
      {nullptr, nullptr, nullptr, "./.config/Ravu Connect"},
      {nullptr, "/home/u/", nullptr, "/home/u/.config/Ravu Connect"},
      {nullptr, "/home/u", "/appdata", "/appdata/Ravu Connect"},
      {nullptr, "/home/u", "", "Ravu Connect"},
  };
  for (const auto& c : cases) {
    test::EnvGuard env;
    auto apply = [&](const char* name, const char* value) {
      if (value) env.set(name, value); else env.unset(name);
    };
    apply("USERPROFILE", c.userprofile);
    apply("HOME", c.home);
    apply("APPDATA", c.appdata);
    EXPECT_EQ(config_dir(), c.expected) << (c.home ? c.home : "-") << " " << (c.appdata ? c.appdata : "-");
  }
}

TEST(DataDirectory, RuntimeAndFlagCacheDirectories) {
  test::EnvGuard env;
  env.set("HOME", "/home/u");
  env.unset("USERPROFILE");
  env.unset("XDG_RUNTIME_DIR");
  env.unset("TMPDIR");
  env.unset("LOCALAPPDATA");
  EXPECT_EQ(runtime_dir(), "/tmp");
  EXPECT_EQ(flag_cache_dir(), "/home/u/.cache/Ravu Connect/flags");
  env.set("TMPDIR", "/var/tmp");
  EXPECT_EQ(runtime_dir(), "/var/tmp");
  env.set("XDG_RUNTIME_DIR", "");
  EXPECT_EQ(runtime_dir(), "");
  env.set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(runtime_dir(), "/run/user/1000");
  env.set("LOCALAPPDATA", "/local");
  EXPECT_EQ(flag_cache_dir(), "/local/Ravu Connect/flags");
}

TEST(DataDirectory, TemporarySiblingReplacesTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/d/account.json", "/d/account.tmp"},
      {"/d/routing.json.bad", "/d/routing.json.tmp"},
      {"/d/backend", "/d/backend.tmp"},
      {"/d.x/backend", "/d.x/backend.tmp"},
      {"/d/.hidden", "/d/.hidden.tmp"},
      {"account.json", "account.tmp"},
  };
  for (auto [path, expected] : cases) EXPECT_EQ(with_extension(path, "tmp"), expected) << path;
}

// --- atomic writes and permissions ---------------------------------------------

TEST_F(StateDirTest, FirstStartCreatesPrivateDirectoryAndFiles) {
  Account account = load_account();
  EXPECT_TRUE(std::regex_match(account.device_id, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")))
      << account.device_id;
  EXPECT_EQ(mode_of(data_dir()), 0700u);
  EXPECT_EQ(mode_of(data_file("account.json")), 0600u);
  EXPECT_EQ(contents("account.json"),
            "{\n  \"code\": \"\",\n  \"device_id\": \"" + account.device_id +
                "\",\n  \"billing_country\": \"\",\n  \"language\": \"\"\n}");
  EXPECT_FALSE(exists("account.tmp"));
  EXPECT_FALSE(exists("account.json.bad"));
  EXPECT_EQ(log_.text(), "");
}

TEST_F(StateDirTest, OlderTemporaryFileDoesNotWidenTheMode) {
  put("account.tmp", "old");
  ASSERT_EQ(::chmod(data_file("account.tmp").c_str(), 0644), 0);
  ASSERT_EQ(save_account(Account{}), "");
  EXPECT_EQ(mode_of(data_file("account.json")), 0600u);
}

TEST_F(StateDirTest, FailedRenameLeavesTargetAndNoTemporaryFile) {
  put("account.json/keep", "x");  // a non-empty directory cannot be renamed over
  std::string error = save_account(Account{});
  EXPECT_NE(error, "");
  EXPECT_FALSE(exists("account.tmp"));
  EXPECT_EQ(contents("account.json/keep"), "x");
  EXPECT_NE(log_.text().find("[ravu] account.json не сохранён: "), std::string::npos) << log_.text();
}

TEST_F(StateDirTest, UnwritableHomeKeepsWorkingAndLogs) {
  std::string file = home_.write("not-a-dir", "");
  env_.set("HOME", file);
  Account account = load_account();
  EXPECT_EQ(account.code, "");
  EXPECT_EQ(account.device_id.size(), 32u);
  std::string log = log_.text();
  EXPECT_NE(log.find("[ravu] account.json не сохранён: "), std::string::npos) << log;
  EXPECT_EQ(log.find("account.json.bad"), std::string::npos) << log;
}

// --- account.json ------------------------------------------------------------

Account full_account() {
  Account a;
  a.code = "1234567890123456";
  a.device_id = "0f8e2a1c4b6d4e8f9a0b1c2d3e4f5a6b";
  a.billing_country = "ru";
  a.language = "en";
  a.selected_country = Country{7,         "Нидерланды", "Амстердам", "🇳🇱",
                               "https://flags.example.invalid/nl.png", true, "Netherlands",
                               "Amsterdam \"Centre\"\t/"};
  return a;
}

TEST_F(StateDirTest, AccountGoldenFilesRoundTrip) {
  Account logged_out;
  logged_out.device_id = "legacy-device-42";
  const std::pair<const char*, Account> cases[] = {{"account_full.json", full_account()},
                                                   {"account_logged_out.json", logged_out}};
  for (const auto& [name, expected] : cases) {
    std::string bytes = golden(name);
    ASSERT_EQ(save_account(expected), "");
    EXPECT_EQ(contents("account.json"), bytes) << name;
    ino_t before = inode_of(data_file("account.json"));
    EXPECT_EQ(load_account(), expected) << name;
    // A file with a device identifier is read, never rewritten.
    EXPECT_EQ(inode_of(data_file("account.json")), before) << name;
  }
}

struct AccountCase {
  const char* label;
  std::string bytes;
  std::string code;
  std::string device_id;
  bool has_country;
};

TEST_F(StateDirTest, AccountAcceptedForms) {
  const AccountCase cases[] = {
      {"bom", "\xEF\xBB\xBF{\"code\":\"1\",\"device_id\":\"d\"}", "1", "d", false},
      {"null region", "{\"code\":\"1\",\"device_id\":\"d\",\"selected_country\":null}", "1", "d", false},
      {"unknown keys", "{\"x\":{\"y\":[1,{\"z\":null}]},\"code\":\"1\",\"device_id\":\"d\"}", "1", "d", false},
      {"region", " {\"device_id\":\"d\",\"selected_country\":{\"id\":-3}}\n\t", "", "d", true},
      {"array form", "[\"12\",\"d\",\"ru\",\"en\",[5,\"n\"]]", "12", "d", true},
  };
  for (const auto& c : cases) {
    put("account.json", c.bytes);
    Account a = load_account();
    EXPECT_EQ(a.code, c.code) << c.label;
    EXPECT_EQ(a.device_id, c.device_id) << c.label;
    EXPECT_EQ(a.selected_country.has_value(), c.has_country) << c.label;
    EXPECT_EQ(contents("account.json"), c.bytes) << c.label;
    EXPECT_FALSE(exists("account.json.bad")) << c.label;
  }
  EXPECT_EQ(log_.text(), "");
}

TEST_F(StateDirTest, RejectedAccountIsKeptAsBadCopy) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"blank", " \n"},
      {"truncated", "{\"code\": \"12345678"},
      {"binary", std::string("\x00\xFF\xFE{", 4)},
      {"number as text", "{\"code\": 1234567890123456}"},
      {"null text", "{\"code\": null, \"device_id\": \"d\"}"},
      {"duplicate key", "{\"code\": \"1\", \"code\": \"2\", \"device_id\": \"d\"}"},
      {"region without id", "{\"code\": \"1\", \"device_id\": \"d\", \"selected_country\": {\"name\": \"x\"}}"},
      {"fractional id", "{\"code\": \"1\", \"selected_country\": {\"id\": 1.0}}"},
      {"trailing", "{\"code\": \"1\", \"device_id\": \"d\"} {}"},
      {"long array", "[\"1\",\"d\",\"\",\"\",null,6]"},
      {"invalid utf-8", "{\"code\": \"\xC3\x28\"}"},
      {"deep nesting", "{\"x\": " + std::string(200000, '[') + std::string(200000, ']') + "}"},
  };
  for (const auto& [label, bytes] : cases) {
    test::LogCapture log;
    put("account.json", bytes);
    ::unlink(data_file("account.json.bad").c_str());
    Account a = load_account();
    EXPECT_EQ(a.code, "") << label;
    EXPECT_EQ(a.device_id.size(), 32u) << label;
    EXPECT_EQ(contents("account.json.bad"), bytes) << label;
    EXPECT_EQ(mode_of(data_file("account.json.bad")), 0600u) << label;
    EXPECT_EQ(log.text(),
              "[ravu] account.json не разобрался — прежний файл сохранён как account.json.bad\n")
        << label;
    EXPECT_EQ(parse_account(contents("account.json")).value->device_id, a.device_id) << label;
  }
}

TEST_F(StateDirTest, UnreadableAccountIsMovedAsideNotOverwritten) {
  // Too large to be ours, and a directory in the file's place.
  put("account.json", std::string((16u << 20) + 1, ' '));
  load_account();
  EXPECT_EQ(::access(data_file("account.json.bad").c_str(), F_OK), 0);
  EXPECT_NE(log_.text().find("account.json не прочитался (File too large (os error 27))"
                             " — прежний файл сохранён как account.json.bad"),
            std::string::npos)
      << log_.text();
  ::unlink(data_file("account.json.bad").c_str());
  ::unlink(data_file("account.json").c_str());

  put("account.json/inner", "1234");
  Account a = load_account();
  EXPECT_EQ(a.device_id.size(), 32u);
  EXPECT_EQ(contents("account.json.bad/inner"), "1234");
  EXPECT_EQ(parse_account(contents("account.json")).value->device_id, a.device_id);
}

TEST_F(StateDirTest, AccountNotOverwrittenWhenTheCopyFails) {
  put("account.json", "{broken");
  put("account.json.bad/full", "x");  // the copy cannot replace a non-empty directory
  Account a = load_account();
  EXPECT_EQ(a.device_id.size(), 32u);
  EXPECT_EQ(contents("account.json"), "{broken");
  EXPECT_NE(log_.text().find("[ravu] account.json не разобрался — копия account.json.bad не сохранилась: "),
            std::string::npos)
      << log_.text();
}

TEST(DeviceId, ClockFallbackAndVersionBits) {
  auto bytes = clock_id_bytes(0x0807060504030201ull);
  const std::array<std::uint8_t, 16> expected = {0x01, 0x03, 0x01, 0x07, 0x01, 0x03, 0x01, 0x0f,
                                                 0x09, 0x0b, 0x09, 0x0f, 0x09, 0x0b, 0x09, 0x07};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(device_id_from_bytes({}), "00000000000040008000000000000000");
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  EXPECT_EQ(device_id_from_bytes(ones), "ffffffffffff4fffbfffffffffffffff");
  EXPECT_NE(generate_device_id(), generate_device_id());
}

TEST(JoinDigits, GroupsDigitsByFour) {
  const std::pair<const char*, const char*> cases[] = {
      {"1234567890123456", "1234 5678 9012 3456"},
      {"123456", "1234 56"},
      {"1234-5678 9012 3456", "1234 5678 9012 3456"},
      {" 12a3\xD9\xA1", "123"},  // an Arabic-Indic digit is not an ASCII digit
      {"no digits", "no digits"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(join_digits(in), out) << in;
}

// --- countries.json, update.json, store marker ----------------------------------------

TEST_F(StateDirTest, CountriesGoldenAndIconUrls) {
  std::vector<Country> list = {
      {7, "Нидерланды", "Амстердам", "NL", "https://flags.example.invalid/nl.png", true, "Netherlands", "Amsterdam"},
      {INT64_MIN, "x", "", "", "", false, "", ""},
  };
  ASSERT_EQ(save_cached_countries(list), "");
  EXPECT_EQ(contents("countries.json"), golden("countries.json"));
  EXPECT_EQ(mode_of(data_file("countries.json")), 0600u);
  EXPECT_EQ(load_cached_icon_urls(), std::vector<std::string>{"https://flags.example.invalid/nl.png"});

  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"{\"icon_url\": \"a\"}", {}},
      {"[{\"icon_url\": \"\"}, {\"icon_url\": null}, 5, \"a\"]", {}},
      {"[{\"icon_url\": \"a\"}, [1], {\"x\": 1, \"icon_url\": \"b\"}]", {"a", "b"}},
      {"[{\"icon_url\": \"a\"}] x", {}},
      {"[{\"icon_url\": \"a\"}", {}},
      {"\xEF\xBB\xBF[{\"icon_url\": \"a\"}]", {}},
      {"", {}},
  };
  for (const auto& [text, urls] : cases) EXPECT_EQ(cached_icon_urls(text), urls) << text;
}

TEST_F(StateDirTest, PendingReleaseFile) {
  Release release{"2.60", "https://downloads.example.invalid/ravu-connect-2.60.AppImage"};
  ASSERT_EQ(save_pending_release(release), "");
  EXPECT_EQ(contents("update.json"), golden("update.json"));
  EXPECT_EQ(load_pending_release(), release);

  for (const char* bad : {"{\"version\": \"2.60\"}", "{\"url\": \"u\"}", "", "{\"version\": 2, \"url\": \"u\"}"}) {
    put("update.json", bad);
    EXPECT_EQ(load_pending_release(), std::nullopt) << bad;
    EXPECT_EQ(contents("update.json"), bad);
  }
  remove_update_json();
  EXPECT_FALSE(exists("update.json"));
  remove_update_json();  // a missing file is fine
}

TEST(StoreManaged, MarkerBesideTheExecutable) {
  test::TempDir dir;
  std::string exe = dir.write("bin/ravu-connect", "");
  EXPECT_FALSE(is_store_managed_at(exe));
  dir.write("bin/store-managed/inside", "");
  EXPECT_TRUE(is_store_managed_at(exe));
  EXPECT_FALSE(is_store_managed_at(""));
  EXPECT_FALSE(is_store_managed_at("ravu-connect"));

  test::TempDir other;
  std::string exe2 = other.write("ravu-connect", "");
  ASSERT_EQ(::symlink("missing", other.file("store-managed").c_str()), 0);
  EXPECT_FALSE(is_store_managed_at(exe2));
  EXPECT_FALSE(is_store_managed());  // the test binary carries no marker
}

}  // namespace
}  // namespace ravu::desktop
