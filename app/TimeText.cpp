/*
 * Formats a date by walking the regional short-date pattern: runs of d, M or y become numbers or
 * month names, numbers written in the settings' own digits. Quoted text is copied and other
 * characters pass through. DateTimeText adds the time, converting to a 12-hour clock and placing
 * the designator when the settings ask.
 */
#include "TimeText.h"

#include <cstddef>

namespace {

// n in the settings' digits, at least `width` of them.
std::string Number(const RegionalSettings& s, int n, std::size_t width = 1) {
  std::string plain = std::to_string(n);
  // Pads with '0' before mapping, so day 5 at width 2 becomes "05" and then two digits from the
  // settings.
  if (plain.size() < width) plain.insert(0, width - plain.size(), '0');
  std::string text;
  for (const char c : plain) text += s.digits[static_cast<std::size_t>(c - '0')];
  return text;
}

// One field of the date pattern: `letter` repeated `run` times.
std::string DateField(const RegionalSettings& s, char letter, std::size_t run,
                      const CivilDateTime& when) {
  switch (letter) {
    case 'd': return Number(s, when.day, run >= 2 ? 2 : 1);
    case 'M':
      if (run >= 4) return s.longMonthNames[static_cast<std::size_t>(when.month - 1)];
      if (run == 3) return s.shortMonthNames[static_cast<std::size_t>(when.month - 1)];
      return Number(s, when.month, run);
    // Fewer than four y letters give the year modulo 100 in two digits: 2024 gives 24, and 2005
    // gives 05.
    case 'y': return run >= 4 ? Number(s, when.year, 4) : Number(s, when.year % 100, 2);
    default: return std::string(run, letter);
  }
}

}  // namespace

std::string ShortDateText(const RegionalSettings& s, const CivilDateTime& when) {
  const std::string& pattern = s.shortDateFormat;
  std::string text;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\'') {  // a quoted literal runs to the next quote; two quotes are one
      const std::size_t close = pattern.find('\'', i + 1);
      const std::size_t end = close == std::string::npos ? pattern.size() : close;
      // Two adjacent quotes yield one quote, and an unclosed quote copies the rest of the pattern.
      // The pattern d' de 'M gives the day, " de ", then the month.
      text += end == i + 1 ? std::string("'") : pattern.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    text += c == 'd' || c == 'M' || c == 'y' ? DateField(s, c, run, when) : pattern.substr(i, run);
    i += run;
  }
  return text;
}

std::string DateTimeText(const RegionalSettings& s, const CivilDateTime& when) {
  const std::string date = ShortDateText(s, when);
  if (when.hour == 0 && when.minute == 0 && when.second == 0) return date;

  int hour = when.hour;
  // Hour 0 becomes 12 and 13 becomes 1. The designator below still tests the 24-hour value, so
  // 12:30 is PM.
  if (s.twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
  const std::string time = Number(s, hour, s.hourLeadingZero ? 2 : 1) + s.timeSeparator +
                           Number(s, when.minute, 2) + s.timeSeparator + Number(s, when.second, 2);
  if (!s.twelveHour) return date + ' ' + time;
  const std::string& designator = when.hour < 12 ? s.amDesignator : s.pmDesignator;
  return date + ' ' + (s.designatorFirst ? designator + ' ' + time : time + ' ' + designator);
}
