#include "program_fixture.h"

#include <QFont>
#include <QPainter>

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "inter_font.h"

using ravu::test::ChildProcess;
using ravu::test::SpawnOptions;
using namespace std::chrono_literals;

namespace ravu::desktop::test {

std::string capture(const std::string &program, const std::vector<std::string> &args, const Env &env, int *status) {
  SpawnOptions o;
  o.program = program;
  o.args = args;
  o.set_env = env;
  o.new_netns = false;
  ChildProcess p(o);
  std::optional<int> rc = p.wait_exit(20s);
  if (status) *status = rc.value_or(-1);
  std::string out;
  while (auto line = p.read_line(50ms)) out += *line + "\n";
  return out;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool wait_for(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void ProgramFixture::SetUp() {
  RAVU_REQUIRE_ROOT();
  for (const char *tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/xwininfo"})
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
  std::filesystem::create_directories(dir.file("bin"));
  std::filesystem::create_directories(dir.file("home"));
  ::mkdir(dir.file("run").c_str(), 0700);
  for (auto [from, to] : {std::pair{std::string(RAVU_BIN_DIR) + "/ravu-connect", "bin/ravu-connect"},
                          std::pair{std::string(RAVU_SOURCE_DIR) + "/tests/desktop/core_client/fake_core.py",
                                    "bin/ravucore"}}) {
    std::filesystem::copy_file(from, dir.file(to));
    ::chmod(dir.file(to).c_str(), 0755);
  }
}

void ProgramFixture::TearDown() {
  // What the screen showed when a check failed, for the test's artefacts.
  if (HasFailure() && program && xvfb && !window_id().empty()) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    grab().save(QString::fromStdString(std::string(RAVU_BIN_DIR) + "/" + info->test_suite_name() + "." +
                                       info->name() + "-failed.png"));
  }
  program.reset();
  watcher.reset();
  bus.reset();
  xvfb.reset();
}

void ProgramFixture::start_x(int width, int height) {
  SpawnOptions o;
  o.program = "/usr/bin/Xvfb";
  o.args = {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
            std::to_string(width) + "x" + std::to_string(height) + "x24"};
  o.new_netns = false;
  xvfb = std::make_unique<ChildProcess>(o);
  auto number = xvfb->read_line(10s);
  ASSERT_TRUE(number);
  display = ":" + *number;
}

void ProgramFixture::set_work_area(const std::string &values) {
  capture("/usr/bin/xprop", {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", values},
          {{"DISPLAY", display}});
}

std::unique_ptr<ChildProcess> start_session_bus(const std::string &address) {
  SpawnOptions o;
  o.program = "/usr/bin/dbus-daemon";
  o.args = {"--session", "--nofork", "--address=" + address, "--print-address=1"};
  o.new_netns = false;
  auto bus = std::make_unique<ChildProcess>(o);
  if (!bus->read_line(10s)) return nullptr;
  return bus;
}

std::unique_ptr<ChildProcess> start_tray_watcher(const std::string &address) {
  SpawnOptions w;
  w.program = "/usr/bin/status-notifier-watcher";
  w.new_netns = false;
  w.set_env = {{"DBUS_SESSION_BUS_ADDRESS", address}};
  auto watcher = std::make_unique<ChildProcess>(w);
  const bool ready = wait_for([&] {
    int rc = 0;
    capture("/usr/bin/gdbus",
            {"call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
             "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher", "ProtocolVersion"},
            {{"DBUS_SESSION_BUS_ADDRESS", address}}, &rc);
    return rc == 0;
  });
  if (!ready) return nullptr;
  return watcher;
}

void ProgramFixture::start_bus(bool with_watcher) {
  bus_address = "unix:path=" + dir.file("bus");
  bus = start_session_bus(bus_address);
  ASSERT_TRUE(bus);
  if (!with_watcher) return;
  watcher = start_tray_watcher(bus_address);
  ASSERT_TRUE(watcher);
}

std::string ProgramFixture::gdbus(const std::vector<std::string> &args, int *rc) {
  return capture("/usr/bin/gdbus", args, {{"DBUS_SESSION_BUS_ADDRESS", bus_address}}, rc);
}

Env ProgramFixture::program_env() const {
  Env env = {{"HOME", dir.file("home")},
             {"APPDATA", dir.file("home/appdata")},
             {"XDG_RUNTIME_DIR", dir.file("run")},
             {"RAVU_LOG", dir.file("log")},
             {"RAVU_NO_ELEVATE", "1"},
             {"LANG", "en_US.UTF-8"},
             {"QT_QUICK_BACKEND", "software"},
             {"FAKE_CORE_JOURNAL", dir.file("journal")},
             {"FAKE_CORE_ENV_FILE", dir.file("core_env.json")},
             {"DBUS_SESSION_BUS_ADDRESS", bus_address.empty() ? "disabled:" : bus_address}};
  if (!display.empty()) env.push_back({"DISPLAY", display});
  for (auto &kv : extra_env) {
    std::erase_if(env, [&](const auto &e) { return e.first == kv.first; });
    env.push_back(kv);
  }
  return env;
}

std::unique_ptr<ChildProcess> ProgramFixture::run(const std::vector<std::string> &unset) {
  SpawnOptions o;
  o.program = dir.file("bin/ravu-connect");
  o.set_env = program_env();
  std::erase_if(o.set_env,
                [&](const auto &e) { return std::find(unset.begin(), unset.end(), e.first) != unset.end(); });
  o.unset_env = {"QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "WAYLAND_DISPLAY", "RAVU_VIEW", "RAVU_TAB", "LC_ALL"};
  for (const std::string &u : unset) o.unset_env.push_back(u);
  o.cwd = dir.path();
  return std::make_unique<ChildProcess>(o);
}

void ProgramFixture::launch() {
  program = run();
  ASSERT_TRUE(wait_for([&] { return !window_id().empty(); })) << read_file(dir.file("log")) << program->stderr_text();
  // The first placement repeats after 60 ms.
  std::this_thread::sleep_for(300ms);
}

std::string ProgramFixture::window_id() {
  std::string out = capture("/usr/bin/xdotool", {"search", "--name", "^Ravu Connect$"}, {{"DISPLAY", display}});
  return out.empty() ? "" : lines_of(out).front();
}

Geometry ProgramFixture::geometry() {
  std::string out = capture("/usr/bin/xwininfo", {"-id", window_id()}, {{"DISPLAY", display}});
  Geometry g;
  std::smatch m;
  if (std::regex_search(out, m, std::regex("Absolute upper-left X:\\s+(-?\\d+)"))) g.x = std::stoi(m[1]);
  if (std::regex_search(out, m, std::regex("Absolute upper-left Y:\\s+(-?\\d+)"))) g.y = std::stoi(m[1]);
  if (std::regex_search(out, m, std::regex("Width:\\s+(\\d+)"))) g.width = std::stoi(m[1]);
  if (std::regex_search(out, m, std::regex("Height:\\s+(\\d+)"))) g.height = std::stoi(m[1]);
  return g;
}

void ProgramFixture::xdotool(const std::vector<std::string> &args) {
  capture("/usr/bin/xdotool", args, {{"DISPLAY", display}});
}

std::vector<std::string> ProgramFixture::journal() { return lines_of(read_file(dir.file("journal"))); }

std::string ProgramFixture::core_env(const std::string &name) {
  std::string text = read_file(dir.file("core_env.json"));
  auto j = nlohmann::json::parse(text, nullptr, false);
  return j.is_object() && j.contains(name) ? j[name].get<std::string>() : "<unset>";
}

bool ProgramFixture::log_has(const std::string &line) {
  for (const std::string &l : lines_of(read_file(dir.file("log"))))
    if (l == "[ravu] " + line) return true;
  return false;
}

void ProgramFixture::tray_event(int id) {
  std::string items = gdbus({"call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                             "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                             "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(items, m, std::regex("org\\.kde\\.StatusNotifierItem-\\d+-1"))) << items;
  int rc = 0;
  gdbus({"call", "--session", "--dest", m[0], "--object-path", "/MenuBar", "--method",
         "com.canonical.dbusmenu.Event", "--", std::to_string(id), "clicked", "<0>", "0"},
        &rc);
  ASSERT_EQ(rc, 0);
}

void ProgramFixture::pin_window() {
  std::string id;
  wait_for([&] { return !(id = window_id()).empty(); });
  pinned_window = id.empty() ? 0 : static_cast<unsigned>(std::stoul(id));
}

Geometry ProgramFixture::placement() {
  if (!pinned_window) return geometry();
  Geometry g;
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  if (!xcb_connection_has_error(c)) {
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto *size = xcb_get_geometry_reply(c, xcb_get_geometry(c, pinned_window), nullptr);
    auto *at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, pinned_window, screen->root, 0, 0),
                                               nullptr);
    if (size && at) g = {at->dst_x, at->dst_y, size->width, size->height};
    std::free(size);
    std::free(at);
  }
  xcb_disconnect(c);
  return g;
}

QImage ProgramFixture::grab() {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  QImage shot;
  if (!xcb_connection_has_error(c)) {
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const Geometry g = placement();
    xcb_get_image_reply_t *img = g.width <= 0 ? nullptr
                                              : xcb_get_image_reply(c,
                                                                    xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                                                  screen->root, g.x, g.y, g.width,
                                                                                  g.height, ~0u),
                                                                    nullptr);
    if (img) {
      shot = QImage(xcb_get_image_data(img), g.width, g.height, g.width * 4, QImage::Format_RGB32).copy();
      std::free(img);
    }
  }
  xcb_disconnect(c);
  return shot;
}

void ProgramFixture::screenshot(const std::string &name) {
  QImage shot = grab();
  ASSERT_FALSE(shot.isNull());
  shot.save(QString::fromStdString(std::string(RAVU_BIN_DIR) + "/" + name));
  pixel = [shot](int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; };
}

namespace {
const std::string kStateFolder = "home/appdata/Ravu Connect";
}

std::string ProgramFixture::state_file(const std::string &name) const { return dir.file(kStateFolder + "/" + name); }

void ProgramFixture::put_state_file(const std::string &name, const std::string &text) {
  dir.write(kStateFolder + "/" + name, text, 0600);
  ::chmod(dir.file(kStateFolder).c_str(), 0700);
}

void ProgramFixture::move_to(double x, double y) {
  const Geometry g = placement();
  xdotool({"mousemove", std::to_string(g.x + static_cast<int>(std::lround(x))),
           std::to_string(g.y + static_cast<int>(std::lround(y)))});
}

void ProgramFixture::click_at(double x, double y) {
  move_to(x, y);
  xdotool({"click", "1"});
}

bool ProgramFixture::hover_until(double x, double y, unsigned rgb, std::chrono::milliseconds limit) {
  const int px = static_cast<int>(std::lround(x)), py = static_cast<int>(std::lround(y));
  auto shows = [&] {
    QImage shot = grab();
    return shot.valid(px, py) && (shot.pixel(px, py) & 0xFFFFFF) == rgb;
  };
  // An enter event sent before the window takes input is lost; leaving and
  // coming back sends another.
  auto end = std::chrono::steady_clock::now() + limit;
  for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
    move_to(x + (step % 2 ? 3 : 0), y);
    if (wait_for(shows, 1s)) return true;
  }
  return false;
}

Ink ink_of(const QImage &image, const QRect &area, unsigned background) {
  const QRect inside = area & image.rect();
  QImage coverage(inside.size(), QImage::Format_Grayscale8);
  coverage.fill(0);
  const int br = (background >> 16) & 0xFF, bg = (background >> 8) & 0xFF, bb = background & 0xFF;
  int top = inside.height(), bottom = -1, left = inside.width(), right = -1;
  for (int y = 0; y < inside.height(); ++y)
    for (int x = 0; x < inside.width(); ++x) {
      const QRgb p = image.pixel(inside.x() + x, inside.y() + y);
      const int d = std::max({std::abs(qRed(p) - br), std::abs(qGreen(p) - bg), std::abs(qBlue(p) - bb)});
      coverage.setPixel(x, y, qRgb(d, d, d));
      if (d < 48) continue;  // faint edge pixels differ between renderers
      top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
    }
  Ink ink;
  if (bottom < 0) return ink;
  ink.box = QRect(inside.x() + left, inside.y() + top, right - left + 1, bottom - top + 1);
  ink.mask = coverage.copy(left, top, right - left + 1, bottom - top + 1);
  // Scaled to full coverage, so text colours do not matter.
  int peak = 1;
  for (int y = 0; y < ink.mask.height(); ++y)
    for (int x = 0; x < ink.mask.width(); ++x) peak = std::max(peak, qGray(ink.mask.pixel(x, y)));
  for (int y = 0; y < ink.mask.height(); ++y)
    for (int x = 0; x < ink.mask.width(); ++x) {
      const int v = std::min(255, qGray(ink.mask.pixel(x, y)) * 255 / peak);
      ink.mask.setPixel(x, y, qRgb(v, v, v));
    }
  return ink;
}

Ink text_ink(const QString &text, int pixel_size, int weight) {
  static const bool loaded = (load_inter_font(), true);
  (void)loaded;
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(pixel_size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setHintingPreference(QFont::PreferNoHinting);
  QImage canvas(pixel_size * (text.size() + 4), pixel_size * 3, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(pixel_size, pixel_size * 2), text);
  }
  return ink_of(canvas, canvas.rect(), 0x000000);
}

double ink_distance(const Ink &a, const Ink &b) {
  if (a.empty() || b.empty()) return 1;
  const int w = std::max(a.box.width(), b.box.width()), h = std::max(a.box.height(), b.box.height());
  auto at = [](const Ink &ink, int x, int y) {
    return x < ink.mask.width() && y < ink.mask.height() ? qGray(ink.mask.pixel(x, y)) : 0;
  };
  double differ = 0, total = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int u = at(a, x, y), v = at(b, x, y);
      differ += std::abs(u - v);
      total += std::max(u, v);
    }
  return total > 0 ? differ / total : 1;
}

}  // namespace ravu::desktop::test
