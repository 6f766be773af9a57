/*
 * Converts between the clock protocol's UTC time (seconds since 1970 plus nanoseconds) and Windows
 * FILETIME ticks of 100 ns since 1601. It also sets the system clock under a scoped privilege.
 */
#include "SystemClock.h"

#include "WindowsSupport.h"

#include <cerrno>
#include <cstdint>

namespace {

// FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
constexpr std::uint64_t kTicksTo1970 = 116'444'736'000'000'000ULL;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;

}  // namespace

clock_helper::UtcTime NearestMillisecond(const clock_helper::UtcTime& time) {
  constexpr std::uint32_t kNanosecondsPerMillisecond = 1'000'000;
  // Rounds half up: 999'600'000 ns gives 1000 ms, which the next line carries into the next second
  // with 0 ns.
  const std::uint32_t milliseconds =
      (time.nanoseconds + kNanosecondsPerMillisecond / 2) / kNanosecondsPerMillisecond;
  return {time.seconds + milliseconds / 1000, milliseconds % 1000 * kNanosecondsPerMillisecond};
}

int SetSystemClock(const clock_helper::UtcTime& time) {
  // For example, 1 s and 1'234'567 ns give 10'000'000 + 12'345 ticks past 1970; the last 67 ns are
  // dropped.
  const std::uint64_t ticks = kTicksTo1970 +
                              static_cast<std::uint64_t>(time.seconds) * kTicksPerSecond +
                              time.nanoseconds / 100;
  const FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  // A tick count that SYSTEMTIME cannot express is reported as EINVAL, before any privilege is
  // touched.
  if (!::FileTimeToSystemTime(&file, &utc)) return EINVAL;

  // The answer is taken before the guard puts the privilege back, which sets the last error.
  const win32::PrivilegeGuard privilege(SE_SYSTEMTIME_NAME);
  // The token does not hold the privilege, so the clock is left alone.
  if (!privilege.Enabled()) return EPERM;
  if (::SetSystemTime(&utc)) return 0;
  return ::GetLastError() == ERROR_INVALID_PARAMETER ? EINVAL : EPERM;
}

clock_helper::UtcTime SystemClockNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks =
      ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) - kTicksTo1970;
  return {static_cast<std::int64_t>(ticks / kTicksPerSecond),
          static_cast<std::uint32_t>(ticks % kTicksPerSecond * 100)};
}
