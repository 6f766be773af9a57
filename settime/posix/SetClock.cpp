/*
 * Sets the realtime clock with CAP_SYS_TIME effective only around clock_settime, and names the
 * caller for audit lines.
 */
#include "SetClock.h"

#include "CapabilityState.h"

#include <cerrno>
#include <ctime>

int SetRealtimeClock(const clock_helper::UtcTime& time) {
  CapabilityState capabilities;
  if (!capabilities.IsOpen() || !capabilities.EnableSystemTimePrivilege()) return EPERM;
  const timespec when{static_cast<std::time_t>(time.seconds), static_cast<long>(time.nanoseconds)};
  // errno is taken at once, before RestorePrivileges can overwrite it.
  const int error = clock_settime(CLOCK_REALTIME, &when) == 0 ? 0 : errno;
  capabilities.RestorePrivileges();
  return error;
}

std::string UidCaller(uid_t uid, const std::string& user) {
  return "uid " + std::to_string(uid) + " (" + (user.empty() ? "unknown" : user) + ")";
}
