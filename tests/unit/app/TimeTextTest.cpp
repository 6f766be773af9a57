// The time text of a successful run, from explicit locales read as the Qt backend reads them.
#include "QtNative.h"
#include "TimeText.h"
#include "TimeTextCases.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

using time_text_cases::SettingsCase;
using time_text_cases::TimeTextCase;

// Each row is a locale and a moment with the exact text expected. The rows show that exactly
// 00:00:00 gives the date alone ("3/7/24"), while one second later the time returns as "12:00:01
// AM". A 12-hour locale turns hour 21 into "9" with its evening designator. The hour gets a
// leading zero only where the locale asks for one: de_DE gives "09", en_US gives "9". The nullptr
// rows produce "pm" in lower case.
const TimeTextCase kCases[] = {
    {"UsEvening", "en_US", {2024, 3, 7, 21, 5, 3}, "3/7/24 9:05:03 PM"},
    {"UsMorning", "en_US", {2024, 3, 7, 9, 5, 3}, "3/7/24 9:05:03 AM"},
    {"UsNoon", "en_US", {2024, 3, 7, 12, 30, 0}, "3/7/24 12:30:00 PM"},
    {"UsOneSecondAfterMidnight", "en_US", {2024, 3, 7, 0, 0, 1}, "3/7/24 12:00:01 AM"},
    {"UsMidnight", "en_US", {2024, 3, 7, 0, 0, 0}, "3/7/24"},
    {"GermanEvening", "de_DE", {2024, 3, 7, 21, 5, 3}, "07.03.24 21:05:03"},
    {"GermanMorningLeadingZero", "de_DE", {2024, 3, 7, 9, 5, 3}, "07.03.24 09:05:03"},
    {"GermanMidnight", "de_DE", {2024, 12, 31, 0, 0, 0}, "31.12.24"},
    {"KoreanDesignatorFirst", "ko_KR", {2024, 3, 7, 21, 5, 3}, "24. 3. 7. \uC624\uD6C4 9:05:03"},
    {"KoreanMorning", "ko_KR", {2024, 3, 7, 9, 5, 3}, "24. 3. 7. \uC624\uC804 9:05:03"},
    {"ChineseTwentyFourHours", "zh_CN", {2024, 3, 7, 21, 5, 3}, "2024/3/7 21:05:03"},
    {"FinnishTimeSeparator", "fi_FI", {2024, 3, 7, 9, 5, 3}, "7.3.2024 9.05.03"},
    {"BritishLeadingZero", "en_GB", {2024, 3, 7, 9, 5, 3}, "07/03/2024 09:05:03"},
    {"Defaults", nullptr, {2024, 3, 7, 21, 5, 3}, "3/7/24 9:05:03 pm"},
    {"DefaultsMidnight", nullptr, {2024, 3, 7, 0, 0, 0}, "3/7/24"},
};

class TimeTextTest : public testing::TestWithParam<TimeTextCase> {};

TEST_P(TimeTextTest, FromTheRegionalSettings) {
  const TimeTextCase& c = GetParam();
  // A null locale means a value-initialized RegionalSettings rather than any QLocale, so the
  // Defaults rows give the same text on every machine.
  const RegionalSettings settings =
      c.locale != nullptr ? RegionalSettingsFrom(QLocale(QString::fromLatin1(c.locale)))
                          : RegionalSettings{};
  // DateTimeText sees only the settings, so each row tests the reading of the locale and the
  // formatting together.
  EXPECT_EQ(DateTimeText(settings, c.when), c.text);
}

INSTANTIATE_TEST_SUITE_P(Locales, TimeTextTest, testing::ValuesIn(kCases),
                         time_text_cases::CaseName);

class RegionalSettingsTest : public testing::TestWithParam<SettingsCase> {};

TEST_P(RegionalSettingsTest, ReadFromTheLocale) {
  const SettingsCase& c = GetParam();
  // These rows give no designators and no month name, so ExpectSettings compares only the date
  // format, the separator, the leading zero and the two hour flags.
  time_text_cases::ExpectSettings(RegionalSettingsFrom(QLocale(QString::fromLatin1(c.locale))), c);
}

// ko_KR is the only row with designatorFirst set, which puts the designator before the hour in the
// Korean texts above. fi_FI's "." separator is what gives "9.05.03".
INSTANTIATE_TEST_SUITE_P(Locales, RegionalSettingsTest,
                         testing::Values(SettingsCase{"en_US", "M/d/yy", ":", false, true, false},
                                         SettingsCase{"de_DE", "dd.MM.yy", ":", true, false, false},
                                         SettingsCase{"ko_KR", "yy. M. d.", ":", false, true, true},
                                         SettingsCase{"fi_FI", "d.M.yyyy", ".", false, false,
                                                      false}));

}  // namespace
