// The date and time text of a successful run, built from the user's regional settings.
#pragma once

#include "RegionalSettings.h"

#include <string>

struct CivilDateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;  // milliseconds play no part
};

// The short date; then, unless the time is 00:00:00, a blank and the time: hours (two digits
// with leading zeros, else as few as needed; 12, 1, ..., 11 on a 12-hour clock), separator,
// minutes in two digits, separator, seconds in two digits, and on a 12-hour clock the AM or PM
// designator after the time with a blank before it, or before it with a blank after it.
std::string DateTimeText(const RegionalSettings& settings, const CivilDateTime& when);

// The short date alone, by the settings' pattern.
std::string ShortDateText(const RegionalSettings& settings, const CivilDateTime& when);
