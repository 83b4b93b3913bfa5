// The real program on its settings page under Xvfb: the language sheet,
// driven by the pointer, switches the window to English and stores the
// choice in account.json.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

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
  // A logged-in account that shows the window in Russian.
  void put_russian_account() {
    put_state_file("account.json", R"({
  "code": "1234567890123456",
  "device_id": "0123456789abcdef4123a123456789ab",
  "billing_country": "other",
  "language": "ru"
})");
  }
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
  put_russian_account();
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

// A work area of 1920 x 1040 gives the window a fractional scale (1.0646);
// one of 1920 x 1080 later rescales its content to 1.1055. Every box still
// lands on whole device pixels: the navigation panel's and the settings
// rows' borders are as wide on all four sides, and the secondary button of
// the welcome screen is one colour throughout.
class FractionalScale : public SettingsProgram {
 protected:
  static constexpr unsigned kPanelBorder = 0x232429;
  static constexpr unsigned kRowBorder = 0x33363D;

  double scale = 1040 * 0.91f / 889;
  int device(double logical) const { return static_cast<int>(std::floor(logical * scale)); }
  // Pixels of `colour` in a line from (x, y) on, stepping by (dx, dy), after
  // skipping what comes before the first of them (at most 6 pixels).
  static int run(const QImage &shot, int x, int y, int dx, int dy, unsigned colour) {
    for (int skipped = 0; skipped < 6 && shot.valid(x, y) && (shot.pixel(x, y) & 0xFFFFFF) != colour; ++skipped)
      x += dx, y += dy;
    int n = 0;
    while (shot.valid(x, y) && (shot.pixel(x, y) & 0xFFFFFF) == colour) x += dx, y += dy, ++n;
    return n;
  }
  // Border widths of a box (x, y, width, height in logical window pixels):
  // left, right, top, bottom, read from 3 device pixels outside inwards.
  std::vector<int> borders(const QImage &shot, const std::vector<double> &box, unsigned colour) const {
    const double x = box[0], y = box[1], w = box[2], h = box[3];
    const int mid_x = device(x + w / 2), mid_y = device(y + h / 2);
    return {run(shot, device(x) - 3, mid_y, 1, 0, colour), run(shot, device(x + w) + 3, mid_y, -1, 0, colour),
            run(shot, mid_x, device(y) - 3, 0, 1, colour), run(shot, mid_x, device(y + h) + 3, 0, -1, colour)};
  }
  // The navigation panel at (32, 22) of the content under the 45-high title
  // bar; the settings page's bordered rows in the content column at x 202.
  void expect_even_borders(const std::string &name) {
    QImage shot = grab();
    screenshot(name);
    const std::vector<int> two(4, 2);
    EXPECT_EQ(borders(shot, {32, 45 + 22, 138, 801}, kPanelBorder), two) << "navigation panel at " << scale;
    const std::vector<std::vector<double>> rows = {{202, 45 + 81 + 29.5, 412, 51},
                                                   {202, 45 + 329, 412, 91},
                                                   {202, 45 + 697, 412, 58},
                                                   {202, 45 + 697 + 68, 77, 39},
                                                   {202 + 412 - 77, 45 + 697 + 68, 77, 39}};
    for (const auto &row : rows) EXPECT_EQ(borders(shot, row, kRowBorder), two) << "row at " << row[1] << ", " << scale;
  }
};

TEST_F(FractionalScale, BoxesLandOnWholeDevicePixels) {
  start_x();
  set_work_area("0, 0, 1920, 1040");
  put_russian_account();
  extra_env = {{"RAVU_VIEW", "workspace"}, {"RAVU_TAB", "settings"}};
  launch();
  pin_window();
  ASSERT_EQ(core_env("QT_SCALE_FACTOR"), "1.0646");
  auto website_row_drawn = [&] {
    QImage shot = grab();
    return !shot.isNull() && run(shot, device(202) - 3, device(45 + 697 + 29), 1, 0, kRowBorder) > 0;
  };
  ASSERT_TRUE(wait_for(website_row_drawn, 15s)) << read_file(dir.file("log"));
  expect_even_borders("settings-program-scale-1.0646.png");

  // The work area grows: the window keeps its toolkit factor and scales its
  // content by the rest.
  set_work_area("0, 0, 1920, 1080");
  scale = 1080 * 0.91f / 889;
  ASSERT_TRUE(wait_for([&] { return placement().width == 714 && website_row_drawn(); }, 10s));
  expect_even_borders("settings-program-scale-1.1055.png");

  // Log out (the header's right end, then the dialog's "yes" left of its
  // label) to reach the welcome screen and its secondary button.
  click_at(569 * scale, 86 * scale);
  ASSERT_TRUE(wait_for([&] { return at(grab(), {205 * scale, 531.5 * scale}) == 0xFAED5D; }, 10s));
  // The dialog's card is whole where its corners meet its middle (the card,
  // 358 x 345 at (144, 249.5) of the content, has corners of radius 22).
  {
    const QImage dialog = grab();
    screenshot("settings-program-scale-dialog.png");
    std::set<unsigned> card;
    for (const double y : {45 + 249.5 + 8, 45 + 249.5 + 345 - 8})
      for (int x = device(144 + 22) - 4; x <= device(144 + 22) + 4; ++x) card.insert(dialog.pixel(x, device(y)) & 0xFFFFFF);
    EXPECT_EQ(card, std::set<unsigned>{kWindowColour});
  }
  click_at(205 * scale, 531.5 * scale);
  // The button's fill is the accent at a low alpha over the page: find its
  // rows in a column near its left end, then read one colour everywhere
  // between its rounded ends and the label.
  QImage welcome;
  int top = -1, bottom = -1;
  const int column = device(202 + 24);
  auto dim_accent = [](QRgb p) { return qRed(p) > 0x38 && qRed(p) < 0x70 && qRed(p) - qBlue(p) > 0x10; };
  const bool found = wait_for([&] {
    welcome = grab();
    top = bottom = -1;
    for (int y = welcome.height() - 1; y > device(45 + 400); --y)
      if (dim_accent(welcome.pixel(column, y))) {
        if (bottom < 0) bottom = y;
        top = y;
      } else if (bottom >= 0) {
        break;
      }
    return bottom - top > 40;
  }, 10s);
  screenshot("settings-program-scale-welcome.png");
  ASSERT_TRUE(found);
  std::set<unsigned> fill;
  for (int y = top + 1; y < bottom; ++y)
    for (int x = device(202 + 17); x < device(202 + 60); ++x) fill.insert(welcome.pixel(x, y) & 0xFFFFFF);
  for (int x = device(202) + 1; x < device(202 + 60); ++x) fill.insert(welcome.pixel(x, (top + bottom) / 2) & 0xFFFFFF);
  EXPECT_EQ(fill.size(), 1u) << "rows " << top << ".." << bottom;
  EXPECT_EQ(program->wait_exit(0ms), std::nullopt);
}

}  // namespace
