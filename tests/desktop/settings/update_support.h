// Shared by the self-update tests.
#pragma once

#include <gtest/gtest.h>

namespace ravu::desktop::test {

// True only when the test main entered a fresh network namespace and brought its loopback up.
extern bool g_private_network;

}  // namespace ravu::desktop::test

// Skips the current test, from its body or from SetUp, when that namespace is missing.
#define REQUIRE_PRIVATE_NETWORK()                                                          \
  do {                                                                                     \
    if (!::ravu::desktop::test::g_private_network)                                         \
      GTEST_SKIP() << "needs root for a private network namespace (loopback only)";        \
  } while (0)
