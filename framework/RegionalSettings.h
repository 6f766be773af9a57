// What the user's regional settings say about writing a date and a time of day. The backend reads
// them from the system (the locale on Linux; see TForm::Regional); the program assembles its time
// text from them.
#pragma once

#include <array>
#include <string>

struct RegionalSettings {
  // The short date: a pattern of fields and literals. d, dd: the day (two digits with dd);
  // M, MM: the month as a number; MMM, MMMM: its short or full name; yy, yyyy: the year in two
  // or four digits; text between single quotes, and any other character, is written as it is.
  std::string shortDateFormat = "M/d/yy";
  std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> longMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  std::array<std::string, 10> digits{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  std::string timeSeparator = ":";
  bool hourLeadingZero = false;
  bool twelveHour = true;
  bool designatorFirst = false;  // "PM 9:05:03" instead of "9:05:03 PM"
  std::string amDesignator = "am";
  std::string pmDesignator = "pm";
};
