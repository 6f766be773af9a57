#include "SystemClock.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>

namespace {

// FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
constexpr std::uint64_t kTicksTo1970 = 116'444'736'000'000'000ULL;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;

class ProcessToken {
public:
  ProcessToken() {
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                            &handle_))
      handle_ = nullptr;
  }
  ~ProcessToken() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  ProcessToken(const ProcessToken&) = delete;
  ProcessToken& operator=(const ProcessToken&) = delete;

  // True when the privilege is now enabled; false when the token does not hold it.
  bool EnableSystemTime() { return Adjust(SE_PRIVILEGE_ENABLED); }
  void DisableSystemTime() { Adjust(0); }

private:
  bool Adjust(DWORD attributes) {
    if (handle_ == nullptr) return false;
    TOKEN_PRIVILEGES state{};
    state.PrivilegeCount = 1;
    state.Privileges[0].Attributes = attributes;
    if (!::LookupPrivilegeValueA(nullptr, SE_SYSTEMTIME_NAME, &state.Privileges[0].Luid))
      return false;
    // Success with ERROR_NOT_ALL_ASSIGNED means the token does not hold the privilege.
    return ::AdjustTokenPrivileges(handle_, FALSE, &state, 0, nullptr, nullptr) &&
           ::GetLastError() == ERROR_SUCCESS;
  }

  HANDLE handle_ = nullptr;
};

}  // namespace

clock_helper::UtcTime NearestMillisecond(const clock_helper::UtcTime& time) {
  constexpr std::uint32_t kNanosecondsPerMillisecond = 1'000'000;
  const std::uint32_t milliseconds = (time.nanoseconds + kNanosecondsPerMillisecond / 2) /
                                     kNanosecondsPerMillisecond;
  return {time.seconds + milliseconds / 1000, milliseconds % 1000 * kNanosecondsPerMillisecond};
}

int SetSystemClock(const clock_helper::UtcTime& time) {
  const std::uint64_t ticks = kTicksTo1970 +
                              static_cast<std::uint64_t>(time.seconds) * kTicksPerSecond +
                              time.nanoseconds / 100;
  const FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  if (!::FileTimeToSystemTime(&file, &utc)) return EINVAL;

  ProcessToken token;
  if (!token.EnableSystemTime()) {
    token.DisableSystemTime();
    return EPERM;
  }
  const bool set = ::SetSystemTime(&utc) != 0;
  const DWORD why = ::GetLastError();
  token.DisableSystemTime();
  if (set) return 0;
  return why == ERROR_INVALID_PARAMETER ? EINVAL : EPERM;
}

clock_helper::UtcTime SystemClockNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks =
      ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) - kTicksTo1970;
  return {static_cast<std::int64_t>(ticks / kTicksPerSecond),
          static_cast<std::uint32_t>(ticks % kTicksPerSecond * 100)};
}
