// The earliest time the programs set: the start (00:00 UTC) of the day of the source's last
// change, fixed when the program is built (cmake/EarliestTime.cmake). A time before the program
// was made cannot be the right time, so a server that gives one is not believed and the clock
// setter does not set one.
#pragma once

#include <cstdint>

// UTC seconds since 1970.
extern const std::int64_t kEarliestUtcSeconds;
