// The whole program under Xvfb: a copy of ravu-connect beside the core
// client tests' stand-in core (as bin/ravucore), a private session bus, and
// the X tools that drive and read the window. Each program run gets its own
// network namespace.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace ravu::desktop::test {

using ravu::test::read_file;
using Env = std::vector<std::pair<std::string, std::string>>;

// A tool's standard output after it ends (no namespace of its own).
std::string capture(const std::string &program, const std::vector<std::string> &args, const Env &env,
                    int *status = nullptr);
std::vector<std::string> lines_of(const std::string &text);
// Polls `done` every 20 ms until it holds or `limit` has passed.
bool wait_for(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A private session bus listening at `address`, running once this returns;
// null when it did not start.
std::unique_ptr<ravu::test::ChildProcess> start_session_bus(const std::string &address);
// The tray watcher on that bus, once it owns its name; null when it did not.
std::unique_ptr<ravu::test::ChildProcess> start_tray_watcher(const std::string &address);

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
};

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void start_x(int width = 1920, int height = 1080);
  void set_work_area(const std::string &values);
  void start_bus(bool with_watcher = true);
  std::string gdbus(const std::vector<std::string> &args, int *rc = nullptr);

  Env program_env() const;
  std::unique_ptr<ravu::test::ChildProcess> run(const std::vector<std::string> &unset = {});
  // Starts the program and waits until its window exists and has been placed.
  void launch();
  std::string window_id();
  Geometry geometry();
  void xdotool(const std::vector<std::string> &args);
  std::vector<std::string> journal();
  std::string core_env(const std::string &name);
  bool log_has(const std::string &line);
  void tray_event(int id);

  // From now on grabs and pointer actions find the window by its id, asked
  // once, and read its place straight from the X server rather than through
  // two tool runs each: fast enough to poll, and right if it moves.
  void pin_window();
  // The window's pixels as the screen shows them.
  QImage grab();
  // The window's place: by the X server itself once pinned, else by xwininfo.
  Geometry placement();
  // grab(), saved beside the test binary; `pixel` then reads it.
  void screenshot(const std::string &name);

  // The program's state directory and a file in it, written there before
  // the start as the program would (0700 directory, 0600 file).
  std::string state_file(const std::string &name) const;
  void put_state_file(const std::string &name, const std::string &text);

  // Pointer actions at a point of the window (logical pixels at scale 1).
  void move_to(double x, double y);
  void click_at(double x, double y);
  // Moves to (x, y) and waits until the window's pixel there becomes `rgb`:
  // the hover colour shows that the program draws and takes pointer input.
  bool hover_until(double x, double y, unsigned rgb, std::chrono::milliseconds limit = std::chrono::seconds(10));

  ravu::test::TempDir dir;
  std::string display, bus_address;
  Env extra_env;
  std::function<unsigned(int, int)> pixel;
  unsigned pinned_window = 0;
  std::unique_ptr<ravu::test::ChildProcess> xvfb, bus, watcher, program;
};

// The ink of a text drawn on a plain background: its bounding box within
// `area` and its pixels there, as a coverage mask.
struct Ink {
  QRect box;
  QImage mask;
  bool empty() const { return box.isEmpty(); }
};
Ink ink_of(const QImage &image, const QRect &area, unsigned background);
// `text` set in Inter at `pixel_size` and `weight` (CSS weights), light on a
// dark ground, as the window's software renderer draws it.
Ink text_ink(const QString &text, int pixel_size, int weight);
// How far two inks differ: 0 for equal masks, 1 for nothing in common.
double ink_distance(const Ink &a, const Ink &b);

}  // namespace ravu::desktop::test
