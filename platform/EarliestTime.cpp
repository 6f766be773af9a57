#include "EarliestTime.h"

// The value is a macro that the build defines.
const std::int64_t kEarliestUtcSeconds = VESPERON_EARLIEST_SECONDS;
