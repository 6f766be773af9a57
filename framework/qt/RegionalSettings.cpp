/*
 * Fills a RegionalSettings from a QLocale. The short date pattern, the month names and the digits
 * are copied through as UTF-8. The short time pattern is scanned to find the hour's leading zero,
 * the 12-hour clock, whether the designator comes first and the separator. ScanTimePattern finds
 * where the first hour, minute and AM/PM fields start, and the caller reads these fields. Anything
 * the locale leaves empty keeps the default that RegionalSettings starts with.
 */
#include "QtNative.h"
#include "RegionalSettings.h"

#include <QLocale>

namespace {

// A pattern's fields, with quoted literals skipped: where each kind of field starts.
struct TimePatternFields {
  qsizetype hourAt = -1;
  qsizetype hourLength = 0;
  qsizetype minuteAt = -1;
  qsizetype designatorAt = -1;
};

// Steps over one run of equal characters at a time, so "hh" counts as a single field of length 2.
// An unclosed quote ends the scan. For "h:mm a" the hour is at 0 with length 1, the minute is at 2
// and the designator is at 5.
TimePatternFields ScanTimePattern(const QString& pattern) {
  TimePatternFields fields;
  qsizetype i = 0;
  while (i < pattern.size()) {
    const QChar c = pattern[i];
    if (c == u'\'') {  // a quoted literal runs to the next quote
      const qsizetype close = pattern.indexOf(u'\'', i + 1);
      i = close < 0 ? pattern.size() : close + 1;
      continue;
    }
    qsizetype run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if ((c == u'h' || c == u'H') && fields.hourAt < 0) {
      fields.hourAt = i;
      fields.hourLength = run;
    } else if (c == u'm' && fields.minuteAt < 0) {
      fields.minuteAt = i;
    } else if ((c == u'a' || c == u'A') && fields.designatorAt < 0) {
      fields.designatorAt = i;
    }
    i += run;
  }
  return fields;
}

}  // namespace

RegionalSettings RegionalSettingsFrom(const QLocale& locale) {
  RegionalSettings s;
  const QString date = locale.dateFormat(QLocale::ShortFormat);
  if (!date.isEmpty()) s.shortDateFormat = FromQt(date);
  for (int month = 1; month <= 12; ++month) {
    s.shortMonthNames[month - 1] = FromQt(locale.monthName(month, QLocale::ShortFormat));
    s.longMonthNames[month - 1] = FromQt(locale.monthName(month, QLocale::LongFormat));
  }
  for (int digit = 0; digit <= 9; ++digit) s.digits[digit] = FromQt(locale.toString(digit));

  const QString time = locale.timeFormat(QLocale::ShortFormat);
  const TimePatternFields f = ScanTimePattern(time);
  if (f.hourAt >= 0) {
    s.hourLeadingZero = f.hourLength >= 2;
    // In a QLocale pattern the hour field counts 1-12 exactly when an AM/PM field is present.
    s.twelveHour = f.designatorAt >= 0;
    s.designatorFirst = s.twelveHour && f.designatorAt < f.hourAt;
    if (f.minuteAt > f.hourAt) {
      // Takes the text from the end of the hour field to the minute field. For "h:mm a" that is
      // mid(1, 1), which gives ":". For "HH'h'mm" the quotes are dropped, which leaves "h".
      QString separator = time.mid(f.hourAt + f.hourLength, f.minuteAt - f.hourAt - f.hourLength);
      separator.remove(u'\'');
      if (!separator.isEmpty()) s.timeSeparator = FromQt(separator);
    }
  }
  if (!locale.amText().isEmpty()) s.amDesignator = FromQt(locale.amText());
  if (!locale.pmText().isEmpty()) s.pmDesignator = FromQt(locale.pmText());
  return s;
}
