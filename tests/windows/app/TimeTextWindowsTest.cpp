// The time text of a successful run from the regional settings the Windows backend reads, in the
// locale the harness starts the program in (run-under-wine.sh gives wine the locale by LANG,
// en_US.UTF-8 unless the programs' list says otherwise, and the list names the one expected in
// VESPERON_EXPECTED_LOCALE). A locale with no rows here fails: a run that did not switch the
// locale must not pass as the other one. The cases' form and checks are the Linux suite's
// (tests/unit/app/TimeTextCases.h); the rows are the system's own.
#include "FormFixture.h"
#include "TimeText.h"
#include "TimeTextCases.h"
#include "Win32Native.h"
#include "WindowsSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using time_text_cases::SettingsCase;
using time_text_cases::TimeTextCase;

std::string UserLocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 0) return {};
  return std::string(name, name + ::wcslen(name));  // locale names are ASCII
}

std::string ExpectedLocale() {
  const char* expected = std::getenv("VESPERON_EXPECTED_LOCALE");
  return expected != nullptr ? expected : "en-US";
}

TEST(WindowsLocaleTest, TheSessionRunsInTheExpectedLocale) {
  EXPECT_EQ(UserLocaleName(), ExpectedLocale());
}

// Wine's German short date is not Windows's: wine 8 writes d.M.yyyy, Windows dd.MM.yyyy (the
// 07.03.2024 a German Windows shows). Each is a row; a run takes the rows of the format the
// system gives, and a format of no row fails.
const SettingsCase kSettings[] = {
    {"en-US", "M/d/yyyy", ":", false, true, false, "AM", "PM", "Mar"},
    {"de-DE", "d.M.yyyy", ":", true, false, false, "", "", "M\xC3\xA4r"},
    {"de-DE", "dd.MM.yyyy", ":", true, false, false, "", "", "M\xC3\xA4r"},
};

bool InForce(const char* locale, const char* dateFormat) {
  return UserLocaleName() == locale && UserRegionalSettings().shortDateFormat == dateFormat;
}

TEST(WindowsRegionalSettingsTest, ReadFromTheUserLocale) {
  const RegionalSettings s = UserRegionalSettings();
  const SettingsCase* row = nullptr;
  for (const SettingsCase& c : kSettings)
    if (InForce(c.locale, c.dateFormat)) row = &c;
  ASSERT_NE(row, nullptr) << "no settings row for " << UserLocaleName() << ": date \""
                          << s.shortDateFormat << "\", separator \"" << s.timeSeparator
                          << "\", AM \"" << s.amDesignator << "\", PM \"" << s.pmDesignator << "\"";
  time_text_cases::ExpectSettings(s, *row);
}

// The date as the system itself writes the user's short date: the same settings, another writer.
TEST(WindowsRegionalSettingsTest, TheShortDateReadsAsTheSystemWritesIt) {
  const RegionalSettings s = UserRegionalSettings();
  const CivilDateTime dates[] = {
      {2024, 3, 7}, {2024, 12, 31}, {1999, 1, 5}, {2000, 10, 10}, {2009, 11, 1}};
  for (const CivilDateTime& d : dates) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(d.year);
    st.wMonth = static_cast<WORD>(d.month);
    st.wDay = static_cast<WORD>(d.day);
    wchar_t text[128] = {};
    ASSERT_GT(::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, text, 128), 0);
    EXPECT_EQ(ShortDateText(s, d), win32::Utf8(text)) << d.year << "-" << d.month << "-" << d.day;
  }
}

// Changes one of the user's settings as the control panel does, and puts it back at the end.
class ChangedSetting {
public:
  ChangedSetting(LCTYPE item, const wchar_t* value) : item_(item) {
    wchar_t before[128] = {};
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, item, before, 128);
    before_ = before;
    changed_ = ::SetLocaleInfoW(LOCALE_USER_DEFAULT, item, value) != FALSE;
  }
  ~ChangedSetting() {
    ::SetLocaleInfoW(LOCALE_USER_DEFAULT, item_, before_.c_str());
    Announce();
  }
  ChangedSetting(const ChangedSetting&) = delete;
  ChangedSetting& operator=(const ChangedSetting&) = delete;
  bool Changed() const { return changed_; }

  // What the control panel sends every top-level window after a change of regional settings.
  static void Announce() {
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"),
                          SMTO_ABORTIFHUNG, 2000, &ignored);
  }

private:
  LCTYPE item_;
  std::wstring before_;
  bool changed_ = false;
};

// The window keeps the settings it read until the system announces a change.
TEST(WindowsRegionalSettingsTest, ReadAgainWhenTheSystemAnnouncesAChange) {
  gui_testing::FormInFolder form;
  const RegionalSettings before = form->RegionalText();
  const ChangedSetting separator(LOCALE_STIME, L".");
  ASSERT_TRUE(separator.Changed());
  EXPECT_EQ(form->RegionalText().timeSeparator, before.timeSeparator);
  ChangedSetting::Announce();
  EXPECT_EQ(form->RegionalText().timeSeparator, ".");
  EXPECT_EQ(form->RegionalText().shortDateFormat, before.shortDateFormat);
  const CivilDateTime when{2024, 3, 7, 21, 5, 3};
  EXPECT_EQ(DateTimeText(form->RegionalText(), when).substr(ShortDateText(before, when).size()),
            before.twelveHour ? " 9.05.03 " + before.pmDesignator : " 21.05.03");
}

const TimeTextCase kCases[] = {
    {"UsEvening", "en-US", {2024, 3, 7, 21, 5, 3}, "3/7/2024 9:05:03 PM", "M/d/yyyy"},
    {"UsMorning", "en-US", {2024, 3, 7, 9, 5, 3}, "3/7/2024 9:05:03 AM", "M/d/yyyy"},
    {"UsNoon", "en-US", {2024, 3, 7, 12, 30, 0}, "3/7/2024 12:30:00 PM", "M/d/yyyy"},
    {"UsOneSecondAfterMidnight",
     "en-US",
     {2024, 3, 7, 0, 0, 1},
     "3/7/2024 12:00:01 AM",
     "M/d/yyyy"},
    {"UsMidnight", "en-US", {2024, 3, 7, 0, 0, 0}, "3/7/2024", "M/d/yyyy"},
    {"UsTwoDigitMonthAndDay",
     "en-US",
     {2024, 12, 31, 23, 59, 59},
     "12/31/2024 11:59:59 PM",
     "M/d/yyyy"},
    {"WineGermanEvening", "de-DE", {2024, 3, 7, 21, 5, 3}, "7.3.2024 21:05:03", "d.M.yyyy"},
    {"WineGermanMorningLeadingZero",
     "de-DE",
     {2024, 3, 7, 9, 5, 3},
     "7.3.2024 09:05:03",
     "d.M.yyyy"},
    {"WineGermanOneSecondAfterMidnight",
     "de-DE",
     {2024, 3, 7, 0, 0, 1},
     "7.3.2024 00:00:01",
     "d.M.yyyy"},
    {"WineGermanMidnight", "de-DE", {2024, 12, 31, 0, 0, 0}, "31.12.2024", "d.M.yyyy"},
    {"GermanEvening", "de-DE", {2024, 3, 7, 21, 5, 3}, "07.03.2024 21:05:03", "dd.MM.yyyy"},
    {"GermanMorningLeadingZero",
     "de-DE",
     {2024, 3, 7, 9, 5, 3},
     "07.03.2024 09:05:03",
     "dd.MM.yyyy"},
    {"GermanMidnight", "de-DE", {2024, 12, 31, 0, 0, 0}, "31.12.2024", "dd.MM.yyyy"},
};

class WindowsTimeTextTest : public testing::TestWithParam<TimeTextCase> {};

TEST_P(WindowsTimeTextTest, FromTheUserLocale) {
  const TimeTextCase& c = GetParam();
  if (!InForce(c.locale, c.dateFormat)) GTEST_SKIP() << "for " << c.locale << ", " << c.dateFormat;
  EXPECT_EQ(DateTimeText(UserRegionalSettings(), c.when), c.text);
}

INSTANTIATE_TEST_SUITE_P(Locales, WindowsTimeTextTest, testing::ValuesIn(kCases),
                         time_text_cases::CaseName);

}  // namespace
