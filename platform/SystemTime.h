// Setting the system clock. On Linux the right to do so is not this process's: the clock-setting
// helper (posix/ClockHelper.h) holds it and is asked for each change. On Windows a token that
// holds the system-time privilege (an elevated administrator's) has it enabled around the
// system's own SetLocalTime; any other asks the clock service (ClockService.h).
#pragma once

#ifdef _WIN32
// SYSTEMTIME and ::SetLocalTime(const SYSTEMTIME*) are the system's.
#include <windows.h>
#else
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

#endif

// Sets the clock to the given local time, taken as true at the call. It is turned into UTC with
// the bias in force at the call (UTC = local + UtcBiasMinutes()), the daylight-saving setting of
// now and not of the time being set: the rule local times are decoded with, so that a decoded
// instant is set as the same instant, on either side of a zone change. True exactly when the new
// time was set (by the helper on Linux; on Windows by the system with the privilege enabled for the
// call, or by the service); false, and nothing raised, otherwise.
bool SetLocalTime(const SYSTEMTIME& local);
