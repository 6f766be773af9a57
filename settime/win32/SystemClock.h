// The service's one privileged act: the system clock set in UTC.
#pragma once

#include "ClockHelperProtocol.h"

// `time` to the nearest millisecond, the finest Windows sets.
clock_helper::UtcTime NearestMillisecond(const clock_helper::UtcTime& time);

// Sets the system clock to `time`, truncated to the millisecond, with the
// system-time privilege enabled in the process's token for that one call and its previous
// state (disabled, in the service's token) put back on every path. 0 when the clock was set, else
// the errno the caller is answered with: EPERM when the token does not hold the privilege or the
// system refused, EINVAL for a time the system cannot take.
int SetSystemClock(const clock_helper::UtcTime& time);

// The system clock now.
clock_helper::UtcTime SystemClockNow();
