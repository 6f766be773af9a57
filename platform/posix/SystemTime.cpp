#include "SystemTime.h"

#include "ClockHelper.h"
#include "LocalToUtc.h"

bool SetLocalTime(const SYSTEMTIME& local) {
  // The time given is true now; the helper adds what elapses until it sets it.
  const std::int64_t moment = clock_helper::MomentNow();
  const auto utc = UtcOfLocal(local);
  if (!utc) return false;  // no conversion: the clock is not touched
  return AskClockHelper(ClockHelperPath(), {*utc, moment});
}
