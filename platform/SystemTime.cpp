/*
 * Sets the real-time clock from a local time that mktime turns into a time_t. A ProcessToken
 * raises CAP_SYS_TIME in the effective set and, when destroyed, puts back the capabilities saved
 * at its construction.
 */
#include "SystemTime.h"

#include <sys/capability.h>

#include <cerrno>
#include <ctime>

ProcessToken::ProcessToken() : saved_(cap_get_proc()) {}

ProcessToken::~ProcessToken() {
  if (raised_) RestorePrivileges();
  if (saved_ != nullptr) cap_free(saved_);
}

bool ProcessToken::EnableSystemTimePrivilege() {
  // Works on a copy so that saved_ stays the state to restore.
  cap_t raised = cap_dup(static_cast<cap_t>(saved_));
  if (raised == nullptr) return false;
  const cap_value_t systemTime[] = {CAP_SYS_TIME};
  const bool ok = cap_set_flag(raised, CAP_EFFECTIVE, 1, systemTime, CAP_SET) == 0 &&
                  cap_set_proc(raised) == 0;
  cap_free(raised);
  raised_ = ok;
  return ok;
}

void ProcessToken::RestorePrivileges() {
  cap_set_proc(static_cast<cap_t>(saved_));
  raised_ = false;
}

bool SetLocalTime(const SYSTEMTIME& local) {
  std::tm broken{};
  broken.tm_year = local.wYear - 1900;
  broken.tm_mon = local.wMonth - 1;
  broken.tm_mday = local.wDay;
  broken.tm_hour = local.wHour;
  broken.tm_min = local.wMinute;
  broken.tm_sec = local.wSecond;
  broken.tm_isdst = -1;  // let the zone rules decide whether daylight time is in force
  // -1 is also the valid time one second before 1970, so only a set errno marks failure.
  errno = 0;
  const std::time_t utc = std::mktime(&broken);
  if (utc == static_cast<std::time_t>(-1) && errno != 0) return false;
  const timespec when{utc, static_cast<long>(local.wMilliseconds) * 1'000'000L};
  return clock_settime(CLOCK_REALTIME, &when) == 0;
}
