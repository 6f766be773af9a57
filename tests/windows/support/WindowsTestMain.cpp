// The main of every Windows test program: the clock hook goes into the import table before
// anything else runs, and without it no test runs.
#include "ClockHook.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Every test program imports what the hook replaces, whether or not its code calls it, so that
// the hook always has the entries to replace and a call added later cannot slip past it.
[[maybe_unused]] decltype(&::SetLocalTime) volatile kImportSetLocalTime = &::SetLocalTime;
[[maybe_unused]] decltype(&::GetTimeZoneInformation) volatile kImportZone = &::GetTimeZoneInformation;

}  // namespace

int main(int argc, char** argv) {
  if (!clock_hook::Install()) {
    std::fputs("FATAL: the clock hook could not replace SetLocalTime in the import table.\n",
               stderr);
    return 2;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
