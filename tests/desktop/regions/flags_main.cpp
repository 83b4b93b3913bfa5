// Flag downloads reach only the fake backend: the whole test program moves
// into a private network namespace with nothing but loopback, and takes no
// proxy from the environment.
#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>
#include <gtest/gtest.h>

#include "child_process.h"

int main(int argc, char **argv) {
  if (!ravu::test::enter_private_netns().empty()) {
    std::fprintf(stderr, "needs root for a private network namespace: not run\n");
    return 0;
  }
  for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
  ::setenv("no_proxy", "*", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QT_QUICK_BACKEND", "software", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
