// The helper's one privileged act, and the audit line that tells of it.
#pragma once

#include "ClockHelperProtocol.h"

#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

// Sets CLOCK_REALTIME to `time`, with CAP_SYS_TIME in the effective set for that one call and
// the capability state put back on every path. 0 when the clock was set, else the errno.
int SetRealtimeClock(const clock_helper::UtcTime& time);

// One change asked for, as the system log keeps it.
struct AuditRecord {
  uid_t uid = 0;                                      // the real user, who started the helper
  std::string user;                                   // that user's name, empty when unknown
  timespec clockBefore{};                             // the clock just before the change
  // The time set or refused: the request's, aged by what elapsed since its moment (as it was
  // given when the moment itself was refused); absent for a malformed request.
  std::optional<clock_helper::UtcTime> requested;
  int error = 0;                                      // 0 when the clock was set
};

// "uid 1000 (alice) set the clock from 2026-12-16 15:40:01.123 UTC to 2026-12-16 15:40:11.456 UTC",
// or "... was refused setting the clock from ... to ...: <reason>", or, for a request that was
// not understood, "uid 1000 (alice) was refused: malformed request (<reason>)".
std::string AuditLine(const AuditRecord& record);
