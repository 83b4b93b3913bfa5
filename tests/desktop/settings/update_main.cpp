// The self-update tests run in a private network namespace of their own
// (loopback only), entered before any thread starts, so no request can leave
// the machine; without root they are skipped.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include <sched.h>
#include <unistd.h>

#include "update_support.h"

namespace ravu::desktop::test {
bool g_private_network = false;
}

int main(int argc, char **argv) {
  if (::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0)
    ravu::desktop::test::g_private_network = std::system("/usr/sbin/ip link set lo up") == 0;
  for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
  ::setenv("no_proxy", "*", 1);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
