// The line the clock setter leaves for every change it makes or refuses: the system log's on
// Linux, the Event Log's on Windows. Both systems write the same words.
#pragma once

#include "ClockHelperProtocol.h"

#include <optional>
#include <string>

// One change asked for.
struct AuditRecord {
  std::string caller;                 // who asked: "uid 1000 (alice)", "DESKTOP\alice"
  clock_helper::UtcTime clockBefore;  // the clock just before the change
  // The time set or refused: the request's, aged by what elapsed since its moment (as it was
  // given when the moment itself was refused); absent for a request that was not understood.
  std::optional<clock_helper::UtcTime> requested;
  int error = 0;  // 0 when the clock was set, else the errno that refused it
};

// "uid 1000 (alice) set the clock from 2026-12-16 15:40:01.123 UTC to 2026-12-16 15:40:11.456 UTC",
// or "... was refused setting the clock from ... to ...: <reason>" (ErrorText's, or "no system
// log took the line before the change" for clock_helper::kUnrecorded), or, for a request that
// was not understood, "uid 1000 (alice) was refused: malformed request (<reason>)".
std::string AuditLine(const AuditRecord& record);

// The line written before the change: "uid 1000 (alice) sets the clock from 2026-12-16
// 15:40:01.123 UTC to 2026-12-16 15:40:11.456 UTC", the record's time being the one about to be
// set.
std::string AuditIntent(const AuditRecord& record);

// "2026-12-16 15:40:01.123 UTC": whole milliseconds, truncated.
std::string UtcText(const clock_helper::UtcTime& time);

// The reason for an errno, in the C library's words on Linux: the same text on Windows, whose C
// library knows none of the newer numbers (ETIME, EBADMSG, EPROTONOSUPPORT).
std::string ErrorText(int error);
