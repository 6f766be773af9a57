// ScopedTimeZone for the Windows test programs: the POSIX zone strings the shared tests use,
// given as the answers GetTimeZoneInformation would give in those zones, through the hook.
#pragma once

#include "ClockHook.h"

#include <gtest/gtest.h>

#include <cstring>

class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* tz) { clock_hook::SetZoneAnswer(AnswerFor(tz)); }
  ~ScopedTimeZone() { clock_hook::SetZoneAnswer(std::nullopt); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  // Bias of the zone and of its rule in force, in minutes west (UTC = local + bias).
  static clock_hook::ZoneAnswer AnswerFor(const char* tz) {
    struct Row {
      const char* tz;
      clock_hook::ZoneAnswer answer;
    };
    static const Row rows[] = {
        {"UTC0", {TIME_ZONE_ID_UNKNOWN, 0, 0, 0, 0}},
        {"UTC-1", {TIME_ZONE_ID_UNKNOWN, -60, 0, 0, 0}},
        {"IST-5:30", {TIME_ZONE_ID_UNKNOWN, -330, 0, 0, 0}},
        {"EST5", {TIME_ZONE_ID_UNKNOWN, 300, 0, 0, 0}},
        // Daylight time all year round: the daylight rule is the one in force.
        {"EST5EDT,0/0,J365/25", {TIME_ZONE_ID_DAYLIGHT, 300, 0, -60, 0}},
        {"AAA-1BBB-2,0/0,J365/25", {TIME_ZONE_ID_DAYLIGHT, -60, 0, -60, 0}},
        // Central Europe in winter.
        {"CET-1CEST,M3.5.0,M10.5.0/3", {TIME_ZONE_ID_STANDARD, -60, 0, -60, 0}},
    };
    for (const Row& row : rows)
      if (std::strcmp(row.tz, tz) == 0) return row.answer;
    ADD_FAILURE() << "no Windows zone answer for " << tz;
    return {};
  }
};
