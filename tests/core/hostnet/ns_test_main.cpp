// Ends the process the way the core does: look-up threads that were given
// up on may still be inside libcurl or the resolver, so no static
// destructors or exit handlers run under them.
#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::fflush(nullptr);
  _exit(status);
}
