// The time text's cases in the form both backends use: the regional settings a locale gives, and
// the text of a moment in a locale. The rows are each backend's own, since the system's short date
// differs by platform for one locale: TimeTextTest.cpp reads locales as Qt does,
// tests/windows/app/TimeTextWindowsTest.cpp the user's locale as the system does.
#pragma once

#include "RegionalSettings.h"
#include "TimeText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace time_text_cases {

// What a locale's regional settings hold; the designators and the month name are checked where
// a row gives them.
struct SettingsCase {
  const char* locale;
  const char* dateFormat;
  const char* timeSeparator;
  bool leadingZero;
  bool twelveHour;
  bool designatorFirst;
  const char* am = nullptr;
  const char* pm = nullptr;
  const char* march = nullptr;  // the short name of the third month
};

inline void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.locale; }

inline void ExpectSettings(const RegionalSettings& s, const SettingsCase& c) {
  EXPECT_EQ(s.shortDateFormat, c.dateFormat);
  EXPECT_EQ(s.timeSeparator, c.timeSeparator);
  EXPECT_EQ(s.hourLeadingZero, c.leadingZero);
  EXPECT_EQ(s.twelveHour, c.twelveHour);
  EXPECT_EQ(s.designatorFirst, c.designatorFirst);
  // A 24-hour locale still has designators; they are not shown.
  if (c.twelveHour && c.am != nullptr) {
    EXPECT_EQ(s.amDesignator, c.am);
  }
  if (c.twelveHour && c.pm != nullptr) {
    EXPECT_EQ(s.pmDesignator, c.pm);
  }
  if (c.march != nullptr) {
    EXPECT_EQ(s.shortMonthNames[2], c.march);
  }
}

// The text of a moment in a locale (nullptr: the built-in defaults). Where a locale's short date
// differs between versions of a system, dateFormat names the one the row is for (nullptr: any).
struct TimeTextCase {
  const char* name;
  const char* locale;
  CivilDateTime when;
  const char* text;
  const char* dateFormat = nullptr;
};

inline void PrintTo(const TimeTextCase& c, std::ostream* os) { *os << c.name; }

inline std::string CaseName(const testing::TestParamInfo<TimeTextCase>& info) {
  return info.param.name;
}

}  // namespace time_text_cases
