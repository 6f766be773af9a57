// Setting the local clock from a LocalDateTime, and from a query's answer. The only file of the
// client that sets the clock: a program that never calls these does not carry the clock-setting
// code (the helper's client; on Windows the token's privilege).
#include "IdSNTP.h"

#include "LocalToUtc.h"

#include <chrono>
#include <cmath>

namespace {

// Whether the local time t, turned into UTC as the clock setter turns it, lies in period.
bool Accepts(const ValidityPeriod& period, double t) {
  const auto utc = UtcOfLocal(SplitLocalDateTime(t));
  return utc && period.Contains(utc->seconds);
}

}  // namespace

SYSTEMTIME SplitLocalDateTime(double t) {
  using namespace std::chrono;
  // One millisecond count for date and time alike, so that a value rounding up to midnight
  // lands on the next day at 00:00:00.000. rint rounds ties to even. The count starts at day 0,
  // 1899-12-30, which is kUnixEpochDays before the calendar's own epoch, 1970-01-01.
  const milliseconds sinceDayZero{
      static_cast<std::int64_t>(std::rint(static_cast<long double>(t) * kMsPerDay))};
  const sys_time<milliseconds> when = sys_days{} - days{kUnixEpochDays} + sinceDayZero;
  const sys_days day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{when - day};

  SYSTEMTIME st;
  st.wYear = static_cast<std::uint16_t>(static_cast<int>(date.year()));
  st.wMonth = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
  st.wDay = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
  st.wDayOfWeek = static_cast<std::uint16_t>(weekday{day}.c_encoding());  // 0 is Sunday
  st.wHour = static_cast<std::uint16_t>(time.hours().count());
  st.wMinute = static_cast<std::uint16_t>(time.minutes().count());
  st.wSecond = static_cast<std::uint16_t>(time.seconds().count());
  st.wMilliseconds = static_cast<std::uint16_t>(time.subseconds().count());
  return st;
}

bool SetLocalClock(double t) { return SetLocalTime(SplitLocalDateTime(t)); }

bool TIdSNTP::SyncClock() { return SyncClock(ValidityPeriod{}); }

bool TIdSNTP::SyncClock(const ValidityPeriod& accepted) {
  if (QueryTime() == 0.0) return false;
  // The local time at which the reply arrived, moved by the offset, less the server's holding
  // time: T1 + offset + delay.
  const auto corrected =
      static_cast<double>(static_cast<long double>(originateTime_) + clockOffset_ + pathDelay_);
  if (accepted != ValidityPeriod{} && !Accepts(accepted, corrected)) return false;
  return SetLocalClock(corrected);
}
