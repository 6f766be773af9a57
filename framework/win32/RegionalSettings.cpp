// The user's regional settings, from the system's locale information.
#include "RegionalSettings.h"

#include "Win32Native.h"
#include "WindowsSupport.h"

namespace {

std::string LocaleText(LCTYPE item) {
  wchar_t text[128] = {};
  return ::GetLocaleInfoW(LOCALE_USER_DEFAULT, item, text, 128) > 0 ? win32::Utf8(text)
                                                                    : std::string();
}

void Take(std::string& setting, LCTYPE item) {
  std::string text = LocaleText(item);
  if (!text.empty()) setting = std::move(text);
}

}  // namespace

// The digits stay ASCII, as the framework writes numbers on this system.
RegionalSettings UserRegionalSettings() {
  RegionalSettings s;
  Take(s.shortDateFormat, LOCALE_SSHORTDATE);
  for (LCTYPE month = 0; month < 12; ++month) {
    Take(s.shortMonthNames[month], LOCALE_SABBREVMONTHNAME1 + month);
    Take(s.longMonthNames[month], LOCALE_SMONTHNAME1 + month);
  }
  Take(s.timeSeparator, LOCALE_STIME);
  s.hourLeadingZero = LocaleText(LOCALE_ITLZERO) == "1";
  s.twelveHour = LocaleText(LOCALE_ITIME) != "1";
  s.designatorFirst = LocaleText(LOCALE_ITIMEMARKPOSN) == "1";
  Take(s.amDesignator, LOCALE_S1159);
  Take(s.pmDesignator, LOCALE_S2359);
  return s;
}
