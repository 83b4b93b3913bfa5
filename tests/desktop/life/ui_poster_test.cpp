// The poster's gate at the end of the program: request, download and core
// reader threads post while the application object goes.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/ui_poster.h"

using namespace ravu::desktop;
using namespace std::chrono_literals;

namespace {

int argc = 1;
char name[] = "ui_poster_test";
char *argv[] = {name, nullptr};

TEST(UiPoster, PostsAfterTheCloseAreDropped) {
  auto app = std::make_unique<QCoreApplication>(argc, argv);
  const UiPoster post = qt_ui_poster();
  int before = 0, after = 0;
  {
    UiPostGate gate;
    post([&] { ++before; });
  }
  post([&] { ++after; });
  QCoreApplication::processEvents();
  EXPECT_EQ(before, 1) << "a post made while open runs";
  EXPECT_EQ(after, 0);
  app.reset();
  post([&] { ++after; });  // no application at all: dropped too
  EXPECT_EQ(after, 0);

  // A new gate opens the posts again.
  app = std::make_unique<QCoreApplication>(argc, argv);
  UiPostGate gate;
  post([&] { ++after; });
  QCoreApplication::processEvents();
  EXPECT_EQ(after, 1);
}

// Threads keep posting through the close and the application's end, as
// detached request threads do at exit: nothing may reach the application
// while it is destroyed.
TEST(UiPoster, ThreadsPostingWhileTheApplicationGoes) {
  for (int round = 0; round < 40; ++round) {
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    auto gate = std::make_unique<UiPostGate>();
    std::atomic<bool> stop{false};
    std::atomic<int> ran{0}, posted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
      posters.emplace_back([&] {
        const UiPoster post = qt_ui_poster();
        while (!stop) {
          post([&] { ++ran; });
          ++posted;
        }
      });
    while (posted < 200) std::this_thread::yield();
    QCoreApplication::processEvents();
    gate.reset();
    const int closed_at = posted;
    app.reset();
    while (posted < closed_at + 200) std::this_thread::yield();
    stop = true;
    for (std::thread &t : posters) t.join();
    EXPECT_GT(ran, 0) << round;
  }
}

}  // namespace
