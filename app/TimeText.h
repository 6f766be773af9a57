// The date and time text of a successful run, built from the user's regional settings.
#pragma once

#include <QLocale>
#include <QString>

// What the time text takes from the regional settings. The time is assembled from these fields,
// never from the locale's own time pattern.
struct RegionalSettings {
  QLocale locale = QLocale::c();           // digits and month names of the date
  QString shortDateFormat = "M/d/yy";      // a QLocale date pattern, separators included
  QString timeSeparator = ":";
  bool hourLeadingZero = false;
  bool twelveHour = true;
  bool designatorFirst = false;            // "PM 9:05:03" instead of "9:05:03 PM"
  QString amDesignator = "am";
  QString pmDesignator = "pm";

  // The settings of a locale, from its short date and short time patterns and its AM/PM texts;
  // the defaults above stand where the locale gives nothing.
  static RegionalSettings FromLocale(const QLocale& locale);
};

struct CivilDateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;  // milliseconds play no part
};

// The short date; then, unless the time is 00:00:00, a blank and the time: hours (two digits
// with leading zeros, else as few as needed; 12, 1, ..., 11 on a 12-hour clock), separator,
// minutes in two digits, separator, seconds in two digits, and on a 12-hour clock the AM or PM
// designator after the time with a blank before it, or before it with a blank after it.
QString DateTimeText(const RegionalSettings& settings, const CivilDateTime& when);
