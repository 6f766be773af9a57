// The clock set as the system's design has it where the token allows: the system-time privilege
// enabled for the one SetLocalTime call and its previous state put back after. A token without
// the privilege (every account but an elevated administrator's) asks the clock service instead.
#include "SystemTime.h"

#include "ClockService.h"
#include "LocalToUtc.h"
#include "WindowsSupport.h"

namespace {

enum class TokenPath { Set, Failed, NotHeld };

TokenPath SetWithTokenPrivilege(const SYSTEMTIME& local) {
  const win32::PrivilegeGuard privilege(SE_SYSTEMTIME_NAME);
  if (!privilege.Enabled()) return TokenPath::NotHeld;
  return ::SetLocalTime(&local) != 0 ? TokenPath::Set : TokenPath::Failed;
}

}  // namespace

bool SetLocalTime(const SYSTEMTIME& local) {
  // The time given is true now; the service adds what elapses until it sets it.
  const std::int64_t moment = clock_helper::MomentNow();
  switch (SetWithTokenPrivilege(local)) {
    case TokenPath::Set: return true;
    case TokenPath::Failed: return false;
    case TokenPath::NotHeld: break;
  }
  const auto utc = UtcOfLocal(local);
  return utc && AskClockService(kClockServicePipe, {*utc, moment});
}
