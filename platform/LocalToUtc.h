// A local time turned into the UTC time the clock setter takes.
#pragma once

#include "ClockHelperProtocol.h"
#include "SystemTime.h"

#include <optional>

// UTC = local time + the bias in force now (UtcBiasMinutes()): the rule the timestamps of an
// exchange were decoded with, so that a time decoded and set again is the same instant. The
// zone rules of the time being set are not asked: in a fall-back night its local time exists
// twice, and in a spring-forward night not at all. Nothing for a field out of range, or when
// the zone state cannot be read.
std::optional<clock_helper::UtcTime> UtcOfLocal(const SYSTEMTIME& local);
