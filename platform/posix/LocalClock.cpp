#include "LocalClock.h"

#include "Exceptions.h"

#include <cerrno>
#include <ctime>

namespace {

// localtime_r reads the zone rules only once per process; tzset() picks up a zone the user
// changed since, so that every conversion uses the bias in force at the moment of the call.
// The first call loads the zone file, which takes a while: callers that time something call it
// before they read the clock.
void ReloadZoneRules() { ::tzset(); }

std::tm LocalBrokenDown(std::time_t when) {
  std::tm local{};
  errno = 0;
  if (localtime_r(&when, &local) == nullptr)
    throw EIdException(SystemErrorText(errno != 0 ? errno : EOVERFLOW));
  return local;
}

}  // namespace

LocalDateTime LocalNow() {
  ReloadZoneRules();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::tm local = LocalBrokenDown(now.tv_sec);
  const std::int64_t localSeconds = std::int64_t{now.tv_sec} + local.tm_gmtoff;
  const std::int64_t localMs = localSeconds * 1000 + now.tv_nsec / 1'000'000;
  // Floor division keeps times before 1970 on the right day.
  std::int64_t days = localMs / kMsPerDay;
  std::int64_t msOfDay = localMs % kMsPerDay;
  if (msOfDay < 0) {
    msOfDay += kMsPerDay;
    --days;
  }
  return static_cast<double>(days + kUnixEpochDays) +
         static_cast<double>(msOfDay) / static_cast<double>(kMsPerDay);
}

int UtcBiasMinutes() {
  ReloadZoneRules();
  const std::tm local = LocalBrokenDown(std::time(nullptr));
  return static_cast<int>(-local.tm_gmtoff / 60);
}
