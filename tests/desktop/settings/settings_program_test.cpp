// The real program on its settings page under Xvfb: the language sheet,
// driven by the pointer, switches the window to English and stores the
// choice in account.json.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "program_fixture.h"

using namespace ravu::desktop::test;
using namespace std::chrono_literals;

namespace {

// Window coordinates at scale 1: the 45-high title bar, then the content
// column at x 202; the settings page's bottom block starts at 697 and its
// pill row 68 below that; the language sheet rests at 596 with the
// English row 116 into it.
constexpr double kPillHollow[2] = {202 + 10, 45 + 697 + 68 + 19.5};  // beside the gear glyph
constexpr double kSheetEdge[2] = {181 + 5, 45 + 596 + 30};
constexpr double kEnglishRow[2] = {181 + 17 + 300, 45 + 596 + 116 + 26};  // right of the caption
const QRect kTitle(202, 45 + 21, 300, 40);

constexpr unsigned kWindowColour = 0x1B1C21;
constexpr unsigned kPillHover = 0x27292D;
constexpr unsigned kSheetColour = 0x232429;
constexpr unsigned kRowHover = 0x2C2D33;

class SettingsProgram : public ProgramFixture {
 protected:
  std::string account_language() {
    auto j = nlohmann::json::parse(read_file(state_file("account.json")), nullptr, false);
    return j.is_object() && j.contains("language") && j["language"].is_string() ? j["language"].get<std::string>()
                                                                                 : "<none>";
  }
  unsigned at(const QImage &shot, const double (&point)[2]) {
    return shot.pixel(static_cast<int>(point[0]), static_cast<int>(point[1])) & 0xFFFFFF;
  }
  bool sheet_open() { return at(grab(), kSheetEdge) == kSheetColour; }
  // The page title is the text `expected` rather than `other`.
  bool title_reads(const QString &expected, const QString &other) {
    const Ink shown = ink_of(grab(), kTitle, kWindowColour);
    const Ink want = text_ink(expected, 19, 500), not_want = text_ink(other, 19, 500);
    return !shown.empty() && std::abs(shown.box.width() - want.box.width()) <= 2 &&
           std::abs(shown.box.height() - want.box.height()) <= 2 && ink_distance(shown, want) < 0.35 &&
           ink_distance(shown, want) < ink_distance(shown, not_want);
  }
};

TEST_F(SettingsProgram, LanguageSheetSwitchesTheWindowToEnglish) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  put_state_file("account.json", R"({
  "code": "1234567890123456",
  "device_id": "0123456789abcdef4123a123456789ab",
  "billing_country": "other",
  "language": "ru"
})");
  extra_env = {{"QT_SCALE_FACTOR", "1"}, {"RAVU_VIEW", "workspace"}, {"RAVU_TAB", "settings"}};
  launch();
  pin_window();
  Geometry g = geometry();
  ASSERT_EQ(g.width, 646);
  ASSERT_EQ(g.height, 889);
  ASSERT_TRUE(wait_for([&] { return title_reads("Настройки", "Settings"); }, 15s)) << read_file(dir.file("log"));

  // The pill's hover colour shows the window takes pointer input before the click.
  ASSERT_TRUE(hover_until(kPillHollow[0], kPillHollow[1], kPillHover));
  xdotool({"click", "1"});
  ASSERT_TRUE(wait_for([&] { return sheet_open(); }, 10s));
  EXPECT_EQ(account_language(), "ru");

  ASSERT_TRUE(hover_until(kEnglishRow[0], kEnglishRow[1], kRowHover));
  screenshot("settings-program-sheet.png");
  xdotool({"click", "1"});
  EXPECT_TRUE(wait_for([&] { return account_language() == "en"; }, 10s)) << read_file(state_file("account.json"));
  EXPECT_TRUE(wait_for([&] { return title_reads("Settings", "Настройки"); }, 10s));
  EXPECT_TRUE(wait_for([&] { return !sheet_open(); }, 5s));
  screenshot("settings-program-en.png");
  EXPECT_EQ(program->wait_exit(0ms), std::nullopt);
}

}  // namespace
