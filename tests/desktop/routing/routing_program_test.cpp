// The real program on its routing page under Xvfb, in Russian: a site typed
// and entered is stored and announced; its removal asks first, Escape keeps
// it, "Да" removes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "program_fixture.h"

using namespace ravu::desktop::test;
using namespace std::chrono_literals;

namespace {

// Window coordinates at scale 1: the 45-high title bar, then the content
// column at x 202. On the page: the mode cards at 116.1 (65 high), the entry
// row of the add card at 284.6 (46 high), the divider of the open panel
// right below it; the toast at 14, 412 x 65, its text from x 67.
constexpr double kPageX = 202, kPageY = 45;
constexpr double kSelectedCard[2] = {kPageX + 206 + 150, kPageY + 116.1 + 10};  // above its label
constexpr double kEntry[2] = {kPageX + 200, kPageY + 284.6 + 23};
constexpr double kDivider[2] = {kPageX + 200, kPageY + 331};
const QRect kToastText(202 + 67, 45 + 14 + 3, 330, 59);
// Rule rows run the page's width; their cross sits 39 from the right edge.
constexpr double kRowProbeX = kPageX + 300, kCrossX = kPageX + 412 - 39 + 15;
// The confirmation card (358 wide, 297 high) is centred in the 646 x 844
// body; its confirm button is 34 + 111 + 22 into the card, 44 high.
constexpr double kConfirm[2] = {144 + 21 + 157.5, kPageY + 273.5 + 34 + 111 + 22 + 22};
constexpr double kBackdrop[2] = {100, 45 + 830};  // under the navigation column

constexpr unsigned kCardHover = 0x27292D;
constexpr unsigned kDividerColour = 0x4E5057;
constexpr unsigned kRowColour = 0x2C2D33;
constexpr unsigned kToastColour = 0x26272C;
constexpr unsigned kConfirmHover = 0xD9CD4D;

class RoutingProgram : public ProgramFixture {
 protected:
  nlohmann::json routing() {
    return nlohmann::json::parse(read_file(state_file("routing.json")), nullptr, false);
  }
  std::vector<std::string> sites() {
    auto j = routing();
    if (!j.is_object() || !j.contains("sites") || !j["sites"].is_array()) return {"<unreadable>"};
    return j["sites"].get<std::vector<std::string>>();
  }
  static unsigned at(const QImage &shot, double x, double y) {
    return shot.valid(int(x), int(y)) ? shot.pixel(int(x), int(y)) & 0xFFFFFF : 0xFFFFFFFF;
  }
  bool toast_reads(const QString &text) {
    const QImage shot = grab();
    return at(shot, kToastText.x() - 9, kToastText.y() + 29) == kToastColour &&
           ink_distance(ink_of(shot, kToastText, kToastColour), text_ink(text, 13, 400)) < 0.35;
  }
  // The top of the first rule row below the add card, found by its colour.
  int first_row_top() {
    const QImage shot = grab();
    for (int y = int(kPageY + 331); y + 40 < shot.height(); ++y) {
      int run = 0;
      while (run < 40 && at(shot, kRowProbeX, y + run) == kRowColour) ++run;
      if (run == 40) return y;
    }
    return -1;
  }
  bool dimmed() {
    const unsigned p = at(grab(), kBackdrop[0], kBackdrop[1]);
    return ((p >> 16) & 0xFF) < 16 && ((p >> 8) & 0xFF) < 16 && (p & 0xFF) < 16;
  }
  long geo_updates() {
    auto lines = journal();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string &l) { return l.find("\"method\":\"geo_update\"") != std::string::npos; });
  }
  // Clicks the cross of the row at `top` and waits for the confirmation.
  void ask_removal(int top) {
    for (int attempt = 0; attempt < 3 && !dimmed(); ++attempt) {
      click_at(kCrossX, top + 23);
      wait_for([&] { return dimmed(); }, 5s);
    }
    ASSERT_TRUE(dimmed());
  }
};

TEST_F(RoutingProgram, SiteIsAddedKeptOnEscapeAndRemovedOnYes) {
  start_x();
  set_work_area("0, 0, 1920, 1080");
  put_state_file("account.json", R"({
  "code": "1234567890123456",
  "device_id": "0123456789abcdef4123a123456789ab",
  "billing_country": "ru",
  "language": "ru"
})");
  put_state_file("routing.json", R"({
  "mode": "everywhere",
  "apps": [],
  "sites": [],
  "all_ru_everywhere": false,
  "all_ru_selected": false
})");
  extra_env = {{"QT_SCALE_FACTOR", "1"}, {"RAVU_VIEW", "workspace"}, {"RAVU_TAB", "routing"}};
  launch();
  pin_window();
  ASSERT_EQ(geometry().width, 646);
  ASSERT_TRUE(hover_until(kSelectedCard[0], kSelectedCard[1], kCardHover)) << read_file(dir.file("log"));
  ASSERT_TRUE(wait_for([&] { return geo_updates() == 1; }));  // the one at start-up

  // The entry row opens the panel and takes the keyboard.
  for (int attempt = 0; attempt < 3 && at(grab(), kDivider[0], kDivider[1]) != kDividerColour; ++attempt) {
    click_at(kEntry[0], kEntry[1]);
    wait_for([&] { return at(grab(), kDivider[0], kDivider[1]) == kDividerColour; }, 5s);
  }
  ASSERT_EQ(at(grab(), kDivider[0], kDivider[1]), kDividerColour);
  xdotool({"type", "--delay", "20", "example.org"});
  xdotool({"key", "Return"});
  EXPECT_TRUE(wait_for([&] { return toast_reads("Домен успешно добавлен в список!"); }, 10s));
  ASSERT_TRUE(wait_for([&] { return sites() == std::vector<std::string>{"example.org"}; }, 10s))
      << read_file(state_file("routing.json"));
  EXPECT_TRUE(wait_for([&] { return geo_updates() == 2; })) << "a new site asks the core for its addresses";
  const std::string added = read_file(state_file("routing.json"));

  int top = -1;
  ASSERT_TRUE(wait_for([&] { return (top = first_row_top()) > 0; }, 10s));
  screenshot("routing-program-added.png");

  // Escape closes the confirmation and keeps the rule.
  ask_removal(top);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(wait_for([&] { return !dimmed(); }, 10s));
  EXPECT_EQ(read_file(state_file("routing.json")), added);
  EXPECT_EQ(first_row_top(), top);

  // "Да" removes it.
  ask_removal(top);
  screenshot("routing-program-confirm.png");
  ASSERT_TRUE(hover_until(kConfirm[0], kConfirm[1], kConfirmHover));
  xdotool({"click", "1"});
  EXPECT_TRUE(wait_for([&] { return sites().empty(); }, 10s)) << read_file(state_file("routing.json"));
  EXPECT_TRUE(wait_for([&] { return !dimmed(); }, 10s));
  EXPECT_TRUE(wait_for([&] { return toast_reads("Домен успешно удалён из списка"); }, 10s));
  EXPECT_TRUE(wait_for([&] { return first_row_top() < 0; }, 10s));
  EXPECT_EQ(geo_updates(), 2) << "a removal needs no addresses";
  EXPECT_EQ(program->wait_exit(0ms), std::nullopt);
}

}  // namespace
