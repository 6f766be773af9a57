// The main of every test program: it refuses to run tests unless the clock guard is preloaded,
// so that no test can ever change this machine's clock.
#include "ClockGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!testing::GTEST_FLAG(list_tests) && !testing_support::ClockGuardLoaded()) {
    std::fputs(
        "FATAL: the clock guard (libvesperon_clock_guard.so) is not preloaded.\n"
        "Run the tests through ctest, which preloads it.\n",
        stderr);
    return 2;
  }
  return RUN_ALL_TESTS();
}
