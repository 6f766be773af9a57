/*
 * Builds the audit text for clock changes. UtcText writes a time as a UTC calendar date, and
 * ErrorText and RefusalText give the reason for an errno. AuditIntent and AuditLine join the
 * caller, the clock before and the requested time with that reason.
 */
#include "AuditLine.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

std::string UtcText(const clock_helper::UtcTime& time) {
  using namespace std::chrono;
  const sys_seconds instant{seconds{time.seconds}};
  // floor rounds toward the past, so a time before 1970 still leaves a non-negative time of day:
  // -1 s gives 1969-12-31 and 23:59:59.
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss clock{instant - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02lld.%03u UTC",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
                static_cast<long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()), time.nanoseconds / 1'000'000);
  return text;
}

std::string ErrorText(int error) {
  // The listed numbers get fixed words, so the text does not depend on the C library; any other
  // number gets strerror's text.
  switch (error) {
    case EPERM: return "Operation not permitted";
    case EINVAL: return "Invalid argument";
    case EAGAIN: return "Resource temporarily unavailable";
    case EACCES: return "Permission denied";
    case EBADMSG: return "Bad message";
    case EPROTONOSUPPORT: return "Protocol not supported";
    case ETIME: return "Timer expired";
    case ETIMEDOUT: return "Connection timed out";
    default: return std::strerror(error);
  }
}

namespace {

// Why a change was refused: the C library's words, but for the refusal of the helper's own.
std::string RefusalText(int error) {
  if (error == clock_helper::kUnrecorded) return "no system log took the line before the change";
  return ErrorText(error);
}

}  // namespace

std::string AuditIntent(const AuditRecord& record) {
  return record.caller + " sets the clock from " + UtcText(record.clockBefore) + " to " +
         (record.requested ? UtcText(*record.requested) : std::string("?"));
}

std::string AuditLine(const AuditRecord& record) {
  std::string line = record.caller;
  // With no requested time there are no times to write; the reason comes from ErrorText alone,
  // never the helper's own refusal words.
  if (!record.requested)
    return line + " was refused: malformed request (" + ErrorText(record.error) + ")";
  line += record.error == 0 ? " set the clock from " : " was refused setting the clock from ";
  line += UtcText(record.clockBefore) + " to " + UtcText(*record.requested);
  // A nonzero error always gets a reason after the times; success ends at the requested time.
  if (record.error != 0) line += ": " + RefusalText(record.error);
  return line;
}
