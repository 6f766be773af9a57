#include "SystemTime.h"

#include "ClockHelper.h"

#include <cerrno>
#include <ctime>

bool SetLocalTime(const SYSTEMTIME& local) {
  std::tm broken{};
  broken.tm_year = local.wYear - 1900;
  broken.tm_mon = local.wMonth - 1;
  broken.tm_mday = local.wDay;
  broken.tm_hour = local.wHour;
  broken.tm_min = local.wMinute;
  broken.tm_sec = local.wSecond;
  broken.tm_isdst = -1;  // let the zone rules decide whether daylight time is in force
  errno = 0;
  const std::time_t utc = std::mktime(&broken);
  if (utc == static_cast<std::time_t>(-1) && errno != 0) return false;
  const clock_helper::UtcTime time{static_cast<std::int64_t>(utc),
                                   static_cast<std::uint32_t>(local.wMilliseconds) * 1'000'000u};
  return AskClockHelper(ClockHelperPath(), time);
}
