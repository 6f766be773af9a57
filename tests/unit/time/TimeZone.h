// Runs a test in a time zone given as a POSIX TZ string, and puts the process's zone back after.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
// Under Windows the zone is the answer of GetTimeZoneInformation, given through the test
// program's hook (tests/windows).
#include "HookedTimeZone.h"
#else
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) ::setenv("TZ", previous_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  std::optional<std::string> previous_;
};
#endif

// Zones used by several tests. In POSIX TZ strings the offset is west of Greenwich, so "UTC-1"
// is one hour east (bias -60). A DST rule from day 0 to day 365 hour 25 holds all year round.
inline constexpr char kZoneUtc[] = "UTC0";
inline constexpr char kZoneOneHourEast[] = "UTC-1";
inline constexpr char kZoneIndia[] = "IST-5:30";                      // bias -330
inline constexpr char kZoneAlwaysDaylight[] = "EST5EDT,0/0,J365/25";  // EDT all year, bias 240
inline constexpr char kZoneCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// One millisecond, one second as fractions of a LocalDateTime day.
inline constexpr double kMillisecondDays = 1.0 / 86'400'000.0;
inline constexpr double kSecondDays = 1.0 / 86'400.0;
