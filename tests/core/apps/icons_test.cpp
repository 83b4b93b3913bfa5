#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/apps_cache.h"
#include "apps/icons.h"
#include "temp_dir.h"

namespace ravu::core {
namespace {

// Each icon file holds its own relative path, so the URL names the winner.
std::string png_url(const std::string& content) {
  test::TempDir d;
  return icon_data_url(d.write("x.png", content)).value_or("?");
}
std::string svg_url(const std::string& content) {
  test::TempDir d;
  return icon_data_url(d.write("x.svg", content)).value_or("?");
}

struct ThemeCase {
  const char* label;
  std::vector<const char*> files;  // under b1/, b2/ or pix/
  const char* winner;              // nullptr: none
};

const ThemeCase kThemeCases[] = {
    {"48_before_256", {"b1/hicolor/256x256/apps/app.png", "b1/hicolor/48x48/apps/app.png"},
     "b1/hicolor/48x48/apps/app.png"},
    {"128_before_48",
     {"b1/hicolor/256x256/apps/app.png", "b1/hicolor/48x48/apps/app.png", "b1/hicolor/128x128/apps/app.png"},
     "b1/hicolor/128x128/apps/app.png"},
    {"256_before_192_before_32",
     {"b1/hicolor/32x32/apps/app.png", "b1/hicolor/192x192/apps/app.png", "b1/hicolor/256x256/apps/app.png"},
     "b1/hicolor/256x256/apps/app.png"},
    {"png_before_svg_same_size", {"b1/hicolor/64x64/apps/app.svg", "b1/hicolor/64x64/apps/app.png"},
     "b1/hicolor/64x64/apps/app.png"},
    {"svg_128_before_png_96", {"b1/hicolor/96x96/apps/app.png", "b1/hicolor/128x128/apps/app.svg"},
     "b1/hicolor/128x128/apps/app.svg"},
    {"any_size_before_scalable", {"b1/hicolor/scalable/apps/app.svg", "b1/hicolor/32x32/apps/app.png"},
     "b1/hicolor/32x32/apps/app.png"},
    {"scalable_png_not_tried", {"b1/hicolor/scalable/apps/app.png"}, nullptr},
    {"earlier_base_wins", {"b2/hicolor/128x128/apps/app.png", "b1/hicolor/scalable/apps/app.svg"},
     "b1/hicolor/scalable/apps/app.svg"},
    {"pixmaps_png", {"pix/app.png"}, "pix/app.png"},
    {"pixmaps_png_before_svg", {"pix/app.svg", "pix/app.png"}, "pix/app.png"},
    {"pixmaps_svg", {"pix/app.svg"}, "pix/app.svg"},
    {"theme_before_pixmaps", {"pix/app.png", "b2/hicolor/32x32/apps/app.svg"}, "b2/hicolor/32x32/apps/app.svg"},
    {"other_theme_ignored", {"b1/Adwaita/48x48/apps/app.png"}, nullptr},
    {"other_context_ignored", {"b1/hicolor/48x48/mimetypes/app.png"}, nullptr},
    {"other_size_ignored", {"b1/hicolor/24x24/apps/app.png"}, nullptr},
    {"no_extension_not_tried", {"pix/app"}, nullptr},
    {"nothing", {}, nullptr},
};

class ThemeLookup : public ::testing::TestWithParam<ThemeCase> {};

// With and without the directory listings: both must pick the same file.
TEST_P(ThemeLookup, FindsTheFirstCandidate) {
  const ThemeCase& c = GetParam();
  test::TempDir d;
  for (const char* f : c.files) d.write(f, f);
  std::string expected;
  if (c.winner) {
    std::string winner = c.winner;
    expected = winner.ends_with(".svg") ? svg_url(winner) : png_url(winner);
  }
  for (bool listed : {false, true})
    EXPECT_EQ(resolve_icon("app", {d.file("b1"), d.file("b2")}, d.file("pix"), listed), expected) << listed;
}

INSTANTIATE_TEST_SUITE_P(Table, ThemeLookup, ::testing::ValuesIn(kThemeCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Files that cannot be used move the search on without blocking it.
TEST(IconLookup, UnusableCandidatesAreSkipped) {
  test::TempDir d;
  const std::string apps = "b/hicolor/";
  d.write(apps + "128x128/apps/app.svg", "");  // empty counts as missing
  d.write(apps + "96x96/apps/app.png", std::string(5 * 1024 * 1024, 'x'));
  d.write(apps + "64x64/apps/x", "");
  ASSERT_EQ(::mkfifo(d.file(apps + "128x128/apps/app.png").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", d.file(apps + "96x96/apps/app.svg").c_str()), 0);
  ASSERT_EQ(::mkdir(d.file(apps + "64x64/apps/app.png").c_str(), 0755), 0);
  d.write(apps + "64x64/apps/app.svg", "good");
  EXPECT_EQ(resolve_icon("app", {d.file("b")}, d.file("pix")), svg_url("good"));
  EXPECT_EQ(resolve_icon("app", {d.file("b")}, d.file("pix"), true), svg_url("good"));
}

TEST(IconLookup, NameWithASlashReachesBelowTheListedFolder) {
  test::TempDir d;
  d.write("b/hicolor/48x48/apps/sub/app.png", "nested");
  EXPECT_EQ(resolve_icon("sub/app", {d.file("b")}, d.file("pix"), true), png_url("nested"));
}

TEST(IconLookup, NameEndingInAnExtensionGetsASecondOne) {
  test::TempDir d;
  d.write("pix/app.png", "x");
  EXPECT_EQ(resolve_icon("app.png", {}, d.file("pix")), "");
  d.write("pix/app.png.png", "y");
  EXPECT_EQ(resolve_icon("app.png", {}, d.file("pix")), png_url("y"));
}

TEST(IconDataUrl, MediaTypeFollowsTheExactExtension) {
  test::TempDir d;
  EXPECT_EQ(icon_data_url(d.write("a.svg", "<svg/>")), "data:image/svg+xml;base64,PHN2Zy8+");
  EXPECT_EQ(icon_data_url(d.write("a.SVG", "<svg/>")), "data:image/png;base64,PHN2Zy8+");
  EXPECT_EQ(icon_data_url(d.write(".svg", "hello")), "data:image/png;base64,aGVsbG8=");
  EXPECT_EQ(icon_data_url(d.write("a.svg.png", "hi")), "data:image/png;base64,aGk=");
  EXPECT_EQ(icon_data_url(d.write("dir.svg/a", "\xff\xfe\xfd")), "data:image/png;base64,//79");
  EXPECT_EQ(icon_data_url(d.write("e.png", "")), std::nullopt);
  EXPECT_EQ(icon_data_url(d.file("missing.png")), std::nullopt);
  EXPECT_EQ(icon_data_url(d.file("a.svg") + std::string("\0x.png", 6)), std::nullopt);
}

TEST(IconDataUrl, AbsoluteIconValueIsTheFile) {
  test::TempDir d;
  std::string file = d.write("somewhere/logo.svg", "<svg/>");
  EXPECT_EQ(resolve_icon(file, {}, d.file("pix")), "data:image/svg+xml;base64,PHN2Zy8+");
  EXPECT_EQ(resolve_icon(d.file("somewhere/none.svg"), {}, d.file("pix")), "");
  // A NUL must not cut the name short onto a file that exists.
  EXPECT_EQ(resolve_icon(file + std::string("\0.png", 5), {}, d.file("pix")), "");
}

TEST(IconNames, KeyedByLowercasedExecutable) {
  remember_icon_name("/Opt/ÄPP/Run", "first");
  EXPECT_EQ(icon_name_for("/opt/äpp/run"), "first");
  remember_icon_name("/opt/äpp/run", "second");
  EXPECT_EQ(icon_name_for("/OPT/ÄPP/RUN"), "second");
  EXPECT_EQ(icon_name_for("/opt/other"), std::nullopt);
}

TEST(IconSearchDirs, HomeThenDataDirsThenPixmaps) {
  EXPECT_EQ(icon_search_dirs_from("/h", {"/a", "/b/"}),
            (std::vector<std::string>{"/h/.local/share/icons", "/h/.icons", "/a/icons", "/b/icons",
                                      "/usr/share/pixmaps"}));
  EXPECT_EQ(icon_search_dirs_from(nullptr, {}), (std::vector<std::string>{"/usr/share/pixmaps"}));
}

// Absolute icon values keep this test off the process-wide search folders.
TEST(AttachIcons, StoresFoundAndMissingAndReusesThem) {
  test::TempDir d;
  const int kApps = 40;  // more than the worker count
  std::vector<AppItem> items;
  for (int i = 0; i < kApps; ++i) {
    std::string exe = d.file("bin/app" + std::to_string(i));
    if (i % 3 != 0) remember_icon_name(exe, d.write("icons/" + std::to_string(i) + ".png", std::to_string(i)));
    items.push_back({"App " + std::to_string(i), exe, ""});
  }
  items.push_back({"Unnamed", d.file("bin/no-desktop-entry"), ""});
  AppsCache cache;

  auto first = attach_app_icons(cache, items);
  ASSERT_EQ(first.size(), items.size());
  for (int i = 0; i < kApps; ++i) {
    EXPECT_EQ(first[i].exe_path, items[i].exe_path);
    EXPECT_EQ(first[i].icon, i % 3 != 0 ? png_url(std::to_string(i)) : "") << i;
  }
  EXPECT_EQ(first.back().icon, "");
  ASSERT_TRUE(cache.icon_urls.has_value());
  EXPECT_EQ(cache.icon_urls->size(), items.size());
  EXPECT_EQ(cache.icon_urls->at(d.file("bin/app0")), "");

  // A second run reads no file: what was stored answers, empty texts too.
  std::string icons = d.file("icons");
  std::filesystem::remove_all(icons);
  d.write("icons/0.png", "late");
  remember_icon_name(d.file("bin/app0"), d.file("icons/0.png"));
  EXPECT_EQ(attach_app_icons(cache, items), first);

  method_release_apps_cache(std::shared_ptr<AppsCache>(&cache, [](AppsCache*) {}));
  EXPECT_FALSE(cache.icon_urls.has_value());
  auto after = attach_app_icons(cache, items);
  EXPECT_EQ(after[0].icon, png_url("late"));
  EXPECT_EQ(after[1].icon, "");
}

TEST(AttachIcons, EmptyListStartsNothing) {
  AppsCache cache;
  EXPECT_TRUE(attach_app_icons(cache, {}).empty());
  EXPECT_FALSE(cache.icon_urls.has_value());
}

}  // namespace
}  // namespace ravu::core
