// The helper's one privileged act, and who it was asked by.
#pragma once

#include "ClockHelperProtocol.h"

#include <string>
#include <sys/types.h>

// Sets CLOCK_REALTIME to `time`, with CAP_SYS_TIME in the effective set for that one call and
// the capability state put back on every path. 0 when the clock was set, else the errno.
int SetRealtimeClock(const clock_helper::UtcTime& time);

// The caller as the audit line names it: "uid 1000 (alice)", "uid 4242 (unknown)" for a user
// the password database does not know.
std::string UidCaller(uid_t uid, const std::string& user);
