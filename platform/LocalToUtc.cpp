/*
 * Checks each field of a local time, then adds the bias read now to give UTC seconds since the
 * epoch plus nanoseconds.
 */
#include "LocalToUtc.h"

#include "LocalClock.h"

#include <chrono>
#include <exception>

namespace {

bool IsValid(const SYSTEMTIME& local) {
  using namespace std::chrono;
  // ok() refuses days past the month's end, such as 30 February; second 60 is refused as well.
  return year_month_day{year{local.wYear} / month{local.wMonth} / local.wDay}.ok() &&
         local.wHour < 24 && local.wMinute < 60 && local.wSecond < 60 && local.wMilliseconds < 1000;
}

}  // namespace

std::optional<clock_helper::UtcTime> UtcOfLocal(const SYSTEMTIME& local) {
  using namespace std::chrono;
  if (!IsValid(local)) return std::nullopt;
  int bias = 0;
  try {
    bias = UtcBiasMinutes();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const sys_days day{year{local.wYear} / month{local.wMonth} / local.wDay};
  // Example: 12:00:30.250 local with bias -60 gives 11:00:30 UTC, and the 250 ms become
  // 250'000'000 ns.
  const auto utc =
      day + hours{local.wHour} + minutes{local.wMinute} + seconds{local.wSecond} + minutes{bias};
  return clock_helper::UtcTime{utc.time_since_epoch().count(),
                               static_cast<std::uint32_t>(local.wMilliseconds) * 1'000'000u};
}
