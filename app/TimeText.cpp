#include "TimeText.h"

#include <QDate>

namespace {

// A pattern's fields, with quoted literals skipped: where each kind of field starts.
struct TimePatternFields {
  qsizetype hourAt = -1;
  qsizetype hourLength = 0;
  qsizetype minuteAt = -1;
  qsizetype designatorAt = -1;
};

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

QString TwoDigits(const QLocale& locale, int n) {
  return locale.toString(n).rightJustified(2, locale.zeroDigit().front());
}

}  // namespace

RegionalSettings RegionalSettings::FromLocale(const QLocale& locale) {
  RegionalSettings s;
  s.locale = locale;
  const QString date = locale.dateFormat(QLocale::ShortFormat);
  if (!date.isEmpty()) s.shortDateFormat = date;

  const QString time = locale.timeFormat(QLocale::ShortFormat);
  const TimePatternFields f = ScanTimePattern(time);
  if (f.hourAt >= 0) {
    s.hourLeadingZero = f.hourLength >= 2;
    // In a QLocale pattern the hour field counts 1-12 exactly when an AM/PM field is present.
    s.twelveHour = f.designatorAt >= 0;
    s.designatorFirst = s.twelveHour && f.designatorAt < f.hourAt;
    if (f.minuteAt > f.hourAt) {
      const QString between = time.mid(f.hourAt + f.hourLength, f.minuteAt - f.hourAt - f.hourLength);
      QString separator = between;
      separator.remove(u'\'');
      if (!separator.isEmpty()) s.timeSeparator = separator;
    }
  }
  if (!locale.amText().isEmpty()) s.amDesignator = locale.amText();
  if (!locale.pmText().isEmpty()) s.pmDesignator = locale.pmText();
  return s;
}

QString DateTimeText(const RegionalSettings& s, const CivilDateTime& when) {
  const QString date = s.locale.toString(QDate(when.year, when.month, when.day), s.shortDateFormat);
  if (when.hour == 0 && when.minute == 0 && when.second == 0) return date;

  int hour = when.hour;
  if (s.twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
  const QString hours = s.hourLeadingZero ? TwoDigits(s.locale, hour) : s.locale.toString(hour);
  const QString time = hours + s.timeSeparator + TwoDigits(s.locale, when.minute) +
                       s.timeSeparator + TwoDigits(s.locale, when.second);
  if (!s.twelveHour) return date + u' ' + time;
  const QString& designator = when.hour < 12 ? s.amDesignator : s.pmDesignator;
  return date + u' ' + (s.designatorFirst ? designator + u' ' + time : time + u' ' + designator);
}
