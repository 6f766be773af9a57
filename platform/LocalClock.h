// The local wall clock and the time-zone bias, as the protocol client reads them.
#pragma once

#include <cstdint>

// Days since 1899-12-30 00:00 local time; the fraction is the time of day.
using LocalDateTime = double;

inline constexpr int kUnixEpochDays = 25569;  // 1970-01-01 as a LocalDateTime
inline constexpr std::int64_t kMsPerDay = 86'400'000;

// The local time now, from the real-time clock, truncated to whole milliseconds.
LocalDateTime LocalNow();

// The bias in force now, in minutes, with UTC = local time + bias (east of Greenwich is
// negative). Raises EIdException with the system's text when the zone state cannot be read.
int UtcBiasMinutes();
