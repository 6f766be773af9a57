// The clock set as the system's design has it: the token's system-time privilege enabled for the
// one SetLocalTime call and its previous state put back after, on every path that enabled it.
#include "SystemTime.h"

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

}  // namespace

bool SetLocalTime(const SYSTEMTIME& local) {
  const TokenHandle token;
  if (token.get() == nullptr) return false;

  TOKEN_PRIVILEGES enable{};
  enable.PrivilegeCount = 1;
  ::LookupPrivilegeValueA(nullptr, SE_SYSTEMTIME_NAME, &enable.Privileges[0].Luid);
  enable.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // A successful call does not mean the privilege was granted: SetLocalTime then fails.
  TOKEN_PRIVILEGES previous{};
  DWORD length = 0;
  if (!::AdjustTokenPrivileges(token.get(), FALSE, &enable, sizeof previous, &previous, &length))
    return false;

  const bool set = ::SetLocalTime(&local) != 0;

  TOKEN_PRIVILEGES replaced{};
  ::AdjustTokenPrivileges(token.get(), FALSE, &previous, sizeof replaced, &replaced, &length);
  return set;
}
