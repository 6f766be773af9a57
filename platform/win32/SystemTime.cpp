// The clock set as the system's design has it where the token allows: the system-time privilege
// enabled for the one SetLocalTime call and its previous state put back after. A token without
// the privilege (every account but an elevated administrator's) asks the clock service instead.
#include "SystemTime.h"

#include "ClockService.h"
#include "LocalToUtc.h"

namespace {

// One privilege and its attributes: the 16 bytes AdjustTokenPrivileges gets for a state.
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

class TokenHandle {
public:
  TokenHandle() {
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                            &handle_))
      handle_ = nullptr;
  }
  ~TokenHandle() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  TokenHandle(const TokenHandle&) = delete;
  TokenHandle& operator=(const TokenHandle&) = delete;
  HANDLE get() const { return handle_; }

private:
  HANDLE handle_ = nullptr;
};

enum class TokenPath { Set, Failed, NotHeld };

TokenPath SetWithTokenPrivilege(const SYSTEMTIME& local) {
  const TokenHandle token;
  if (token.get() == nullptr) return TokenPath::NotHeld;

  TOKEN_PRIVILEGES enable{};
  enable.PrivilegeCount = 1;
  if (!::LookupPrivilegeValueA(nullptr, SE_SYSTEMTIME_NAME, &enable.Privileges[0].Luid))
    return TokenPath::NotHeld;
  enable.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  TOKEN_PRIVILEGES previous{};
  DWORD length = 0;
  // The call succeeds for a token that does not hold the privilege, and says so only in its
  // last error; nothing was changed then.
  if (!::AdjustTokenPrivileges(token.get(), FALSE, &enable, sizeof previous, &previous, &length))
    return TokenPath::NotHeld;
  if (::GetLastError() == ERROR_NOT_ALL_ASSIGNED) return TokenPath::NotHeld;

  const bool set = ::SetLocalTime(&local) != 0;

  TOKEN_PRIVILEGES replaced{};
  ::AdjustTokenPrivileges(token.get(), FALSE, &previous, sizeof replaced, &replaced, &length);
  return set ? TokenPath::Set : TokenPath::Failed;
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
