/*
 * Sets the realtime clock with the process token's system-time privilege enabled only around the
 * call. It also builds the audit line from a record holding a uid, a user name and a timespec for
 * the clock before.
 */
#include "SetClock.h"

#include "ProcessToken.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// "2026-12-16 15:40:01.123 UTC"; whole milliseconds, truncated.
std::string UtcText(std::int64_t seconds, long nanoseconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // gmtime_r fails for seconds it cannot express, and the text is then the plain count, such as
  // "42 s".
  if (gmtime_r(&t, &utc) == nullptr) return std::to_string(seconds) + " s";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld UTC", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                nanoseconds / 1'000'000);
  return text;
}

}  // namespace

int SetRealtimeClock(const clock_helper::UtcTime& time) {
  ProcessToken token;
  // Without an open token or the privilege the clock is left untouched and the result is EPERM.
  if (!token.IsOpen() || !token.EnableSystemTimePrivilege()) return EPERM;
  const timespec when{static_cast<std::time_t>(time.seconds), static_cast<long>(time.nanoseconds)};
  // errno is read before the privileges are put back, so the calls that follow cannot change the
  // reported error.
  const int error = clock_settime(CLOCK_REALTIME, &when) == 0 ? 0 : errno;
  token.RestorePrivileges();
  return error;
}

std::string AuditLine(const AuditRecord& record) {
  std::string line = "uid " + std::to_string(record.uid) + " (" +
                     (record.user.empty() ? "unknown" : record.user) + ")";
  if (!record.requested)
    return line + " was refused: malformed request (" + std::strerror(record.error) + ")";
  line += record.error == 0 ? " set the clock from " : " was refused setting the clock from ";
  line += UtcText(record.clockBefore.tv_sec, record.clockBefore.tv_nsec) + " to " +
          UtcText(record.requested->seconds, static_cast<long>(record.requested->nanoseconds));
  if (record.error != 0) line += std::string(": ") + std::strerror(record.error);
  return line;
}
