#include "LocalClock.h"

#include "Exceptions.h"

#include <windows.h>

#include <chrono>

LocalDateTime LocalNow() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  using namespace std::chrono;
  const year_month_day date{year{now.wYear}, month{now.wMonth}, day{now.wDay}};
  const auto dayNumber = sys_days{date}.time_since_epoch().count() + kUnixEpochDays;
  const std::int64_t msOfDay =
      ((std::int64_t{now.wHour} * 60 + now.wMinute) * 60 + now.wSecond) * 1000 + now.wMilliseconds;
  return static_cast<double>(dayNumber) +
         static_cast<double>(msOfDay) / static_cast<double>(kMsPerDay);
}

// The answer says which of the zone's rules is in force now; the bias of that rule is added to
// the zone's own. Any other answer is the call's failure.
int UtcBiasMinutes() {
  TIME_ZONE_INFORMATION zone{};
  switch (::GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_UNKNOWN: return static_cast<int>(zone.Bias);
    case TIME_ZONE_ID_STANDARD: return static_cast<int>(zone.Bias + zone.StandardBias);
    case TIME_ZONE_ID_DAYLIGHT: return static_cast<int>(zone.Bias + zone.DaylightBias);
    default: throw EIdException(SystemErrorText(static_cast<int>(::GetLastError())));
  }
}
