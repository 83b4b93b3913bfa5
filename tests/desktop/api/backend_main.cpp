// The request threads post to a Qt core event loop, as in the program.
#include <cstdlib>

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Only the fake backend on loopback may be reached: no proxy from the
  // environment in between.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
  ::setenv("no_proxy", "*", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
