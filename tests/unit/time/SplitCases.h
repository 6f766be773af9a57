// LocalDateTime values and the calendar fields they split into, one table for both backends:
// SetLocalClockTest.cpp splits them, tests/windows/time/SetLocalClockWindowsTest.cpp checks that
// SetLocalTime is given exactly these fields. No toolkit or system header beyond the time
// client's own.
#pragma once

#include "IdSNTP.h"
#include "TimeZone.h"  // kSecondDays

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace split_cases {

struct SplitCase {
  const char* name;
  double t;
  SYSTEMTIME expected;  // year, month, day of week, day, hour, minute, second, millisecond
};

inline std::ostream& operator<<(std::ostream& os, const SplitCase& c) { return os << c.name; }

inline const SplitCase kSplitCases[] = {
    {"DayZero", 0.0, {1899, 12, 6, 30, 0, 0, 0, 0}},
    {"NtpEpoch", 2.0, {1900, 1, 1, 1, 0, 0, 0, 0}},
    // 2004-01-01 00:02:06.5625 is an exact tie: it goes to the even count, .562.
    {"TieGoesDownToEven", 37987.00146484375, {2004, 1, 4, 1, 0, 2, 6, 562}},
    // 00:00:42.1875, also exact: the even count is above, .188.
    {"TieGoesUpToEven", 37987.00048828125, {2004, 1, 4, 1, 0, 0, 42, 188}},
    {"RoundsUpToTheNextDay", 37987.0 - 0.0001 * kSecondDays, {2004, 1, 4, 1, 0, 0, 0, 0}},
    {"StaysOnTheDayBefore", 37987.0 - 0.0006 * kSecondDays, {2003, 12, 3, 31, 23, 59, 59, 999}},
    {"Ordinary", 44362.573266782405, {2021, 6, 2, 15, 13, 45, 30, 250}},
    {"LeapDay", 36585.75, {2000, 2, 2, 29, 18, 0, 0, 0}},
    {"NewYear2050", 54789.0, {2050, 1, 6, 1, 0, 0, 0, 0}},
};

inline void ExpectFields(const SYSTEMTIME& actual, const SYSTEMTIME& expected) {
  EXPECT_EQ(actual.wYear, expected.wYear);
  EXPECT_EQ(actual.wMonth, expected.wMonth);
  EXPECT_EQ(actual.wDay, expected.wDay);
  EXPECT_EQ(actual.wDayOfWeek, expected.wDayOfWeek);
  EXPECT_EQ(actual.wHour, expected.wHour);
  EXPECT_EQ(actual.wMinute, expected.wMinute);
  EXPECT_EQ(actual.wSecond, expected.wSecond);
  EXPECT_EQ(actual.wMilliseconds, expected.wMilliseconds);
}

inline std::string CaseName(const testing::TestParamInfo<SplitCase>& info) {
  return info.param.name;
}

}  // namespace split_cases
