// Setting the system clock, and the process right that allows it.
//
// The right is the CAP_SYS_TIME capability. The program holds it in its permitted set only
// (file capability cap_sys_time+p); it is raised into the effective set for the length of one
// clock change and put back at once, so that the process runs without it otherwise.
#pragma once

#include <cstdint>

// A local calendar date and time of day, to the millisecond. Day of week 0 is Sunday.
struct SYSTEMTIME {
  std::uint16_t wYear = 0;
  std::uint16_t wMonth = 0;
  std::uint16_t wDayOfWeek = 0;
  std::uint16_t wDay = 0;
  std::uint16_t wHour = 0;
  std::uint16_t wMinute = 0;
  std::uint16_t wSecond = 0;
  std::uint16_t wMilliseconds = 0;
};

// The process's capability state, read once and put back when the holder is done with it.
class ProcessToken {
public:
  ProcessToken();  // reads the process's capabilities; IsOpen() tells whether that worked
  ~ProcessToken();
  ProcessToken(const ProcessToken&) = delete;
  ProcessToken& operator=(const ProcessToken&) = delete;

  bool IsOpen() const { return saved_ != nullptr; }

  // Raises CAP_SYS_TIME into the effective set. False when the process does not hold it in
  // its permitted set; nothing changed then.
  bool EnableSystemTimePrivilege();

  // Puts back the capability state read at construction. Done by the destructor too, if the
  // privilege was enabled and not yet restored.
  void RestorePrivileges();

private:
  void* saved_ = nullptr;  // cap_t, kept opaque so that callers need no libcap header
  bool raised_ = false;
};

// Sets the clock to the given local time, which the system turns into UTC with its current zone
// rules. True exactly when the system accepted the new time.
bool SetLocalTime(const SYSTEMTIME& local);
