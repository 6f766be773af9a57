// The main of every Windows test program: the clock hook goes into the import table before
// anything else runs, and without it no test runs.
#include "ClockHook.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (!clock_hook::Install()) return 2;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
