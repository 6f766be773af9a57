#include "SystemTime.h"

#include "ClockHelper.h"
#include "LocalClock.h"

#include <chrono>
#include <exception>

namespace {

// UTC = local time + the bias in force now: the rule the timestamps of an exchange were decoded
// with, so that a time decoded and set again is the same instant. The zone rules of the time
// being set are not asked: in a fall-back night its local time exists twice, and in a
// spring-forward night not at all.
clock_helper::UtcTime UtcOfLocal(const SYSTEMTIME& local, int biasMinutes) {
  using namespace std::chrono;
  const sys_days day{year{local.wYear} / month{local.wMonth} / local.wDay};
  const auto utc = day + hours{local.wHour} + minutes{local.wMinute} + seconds{local.wSecond} +
                   minutes{biasMinutes};
  return {utc.time_since_epoch().count(),
          static_cast<std::uint32_t>(local.wMilliseconds) * 1'000'000u};
}

bool IsValid(const SYSTEMTIME& local) {
  using namespace std::chrono;
  return year_month_day{year{local.wYear} / month{local.wMonth} / local.wDay}.ok() &&
         local.wHour < 24 && local.wMinute < 60 && local.wSecond < 60 &&
         local.wMilliseconds < 1000;
}

}  // namespace

bool SetLocalTime(const SYSTEMTIME& local) {
  // The time given is true now; the helper adds what elapses until it sets it.
  const std::int64_t moment = clock_helper::MomentNow();
  if (!IsValid(local)) return false;
  int bias = 0;
  try {
    bias = UtcBiasMinutes();
  } catch (const std::exception&) {
    return false;  // no zone state, no conversion: the clock is not touched
  }
  return AskClockHelper(ClockHelperPath(), {UtcOfLocal(local, bias), moment});
}
