// What SetLocalClock asked the helper for, read back from the clock guard's log.
#pragma once

#include "ClockGuard.h"
#include "IdSNTP.h"

#include <optional>

namespace testing_support {

// SetLocalClock(t), and the UTC milliseconds it asked the helper for (the helper adds the time
// until it sets the clock; AskedMilliseconds takes that off). Tried again, three times at most,
// when a busy machine blurs the estimate; nothing when the clock was not set.
inline std::optional<long long> SetLocalClockAndReadAsked(const ClockGuardLog& guard, double t) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const long long before = BootClockNow();
    if (!SetLocalClock(t)) return std::nullopt;
    const auto calls = guard.Calls();
    if (calls.empty()) return std::nullopt;
    if (const auto asked = AskedMilliseconds(calls.back(), before)) return asked;
  }
  return std::nullopt;
}

}  // namespace testing_support
