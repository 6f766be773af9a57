// Setting the local clock from a LocalDateTime.
#include "IdSNTP.h"

#include <cmath>

namespace {

constexpr std::int64_t kUnixEpochWeekday = 4;  // 1970-01-01 was a Thursday (0 = Sunday)

struct CivilDate {
  int year;
  unsigned month;
  unsigned day;
};

// The Gregorian date of a count of days since 1970-01-01 (H. Hinnant's civil_from_days).
CivilDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const auto year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
  return {year, month, day};
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

SYSTEMTIME SplitLocalDateTime(double t) {
  // One millisecond count for date and time alike, so that a value rounding up to midnight
  // lands on the next day at 00:00:00.000. rint rounds ties to even.
  const auto n = static_cast<std::int64_t>(std::rint(static_cast<long double>(t) * kMsPerDay));
  const std::int64_t days = FloorDiv(n, kMsPerDay) - kUnixEpochDays;
  const std::int64_t msOfDay = n - FloorDiv(n, kMsPerDay) * kMsPerDay;
  const CivilDate date = CivilFromDays(days);

  SYSTEMTIME st;
  st.wYear = static_cast<std::uint16_t>(date.year);
  st.wMonth = static_cast<std::uint16_t>(date.month);
  st.wDay = static_cast<std::uint16_t>(date.day);
  st.wDayOfWeek = static_cast<std::uint16_t>(((days + kUnixEpochWeekday) % 7 + 7) % 7);
  st.wHour = static_cast<std::uint16_t>(msOfDay / 3'600'000);
  st.wMinute = static_cast<std::uint16_t>(msOfDay / 60'000 % 60);
  st.wSecond = static_cast<std::uint16_t>(msOfDay / 1000 % 60);
  st.wMilliseconds = static_cast<std::uint16_t>(msOfDay % 1000);
  return st;
}

bool SetLocalClock(double t) { return SetLocalTime(SplitLocalDateTime(t)); }
