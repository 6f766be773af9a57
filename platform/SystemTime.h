// Setting the system clock. The right to do so is not this process's: the clock-setting helper
// (ClockHelper.h) holds it and is asked for each change.
#pragma once

#include <cstdint>

// A local calendar date and time of day, to the millisecond. Day of week 0 is Sunday.
struct SYSTEMTIME {
  std::uint16_t wYear = 0;
  std::uint16_t wMonth = 0;
  std::uint16_t wDayOfWeek = 0;
  std::uint16_t wDay = 0;
  std::uint16_t wHour = 0;
  std::uint16_t wMinute = 0;
  std::uint16_t wSecond = 0;
  std::uint16_t wMilliseconds = 0;
};

// Sets the clock to the given local time, which the system turns into UTC with its current zone
// rules. True exactly when the helper set the new time; false, and nothing raised, otherwise.
bool SetLocalTime(const SYSTEMTIME& local);
