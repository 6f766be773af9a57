// The hook every Windows test program carries: SetLocalTime in the program's import table is
// replaced before any test runs, so that no test can set the clock of the machine it runs on,
// under wine or on a real Windows. Each call is recorded with the state of the system-time
// privilege at that moment and refused (or, when a test asks for it, answered as a success);
// it never reaches the system. GetTimeZoneInformation is replaced too, so that a test can give
// the zone answer the bias is computed from.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

namespace clock_hook {

struct SetLocalTimeCall {
  SYSTEMTIME time{};
  bool privilegeEnabled = false;  // SE_SYSTEMTIME_NAME enabled in the token during the call
  bool utc = false;               // SetSystemTime's call (the clock service's), in UTC
};

// Patches the import table of the program's own module: SetLocalTime, SetSystemTime and
// GetTimeZoneInformation. True when all three entries now point at the hooks; false, said on
// the standard error, otherwise: a program that gets false must not run.
bool Install();
bool Installed();

std::vector<SetLocalTimeCall> Calls();
void ClearCalls();
// What the hook answers: FALSE with ERROR_PRIVILEGE_NOT_HELD (the default), or TRUE.
void AnswerSuccess(bool success);
// From now on each call is also appended to the file at `path`, one line, for a test that
// watches the program from outside its process: the time asked for, the privilege's state and
// the system's UTC time at the call in microseconds since 1970,
//   SetLocalTime 2026-12-16 18:40:01.123 privilege 1 at 1797446401123456
// (SetSystemTime for a call in UTC).
// False when the file cannot be opened.
bool LogCallsTo(const char* path);

// A zone answer: what GetTimeZoneInformation returns, the record it fills, and the last error
// it leaves for a failure. Without one the call goes to the system.
struct ZoneAnswer {
  DWORD answer = TIME_ZONE_ID_UNKNOWN;
  LONG bias = 0;
  LONG standardBias = 0;
  LONG daylightBias = 0;
  DWORD error = 0;
};
void SetZoneAnswer(std::optional<ZoneAnswer> zone);

// Replaces the program's import-table entry for `name` from `module` (a DLL's file name) with
// `hook`; the entry it held goes to *original when that is given. False when the program does
// not import the function from that DLL. For a test's own hooks on other system calls.
bool PatchImport(const char* module, const char* name, void* hook, void** original);

// Whether the system-time privilege is enabled in this process's token now.
bool SystemTimePrivilegeEnabled();

// Sets the system-time privilege of this process's token to enabled or not; false when the
// token has no such privilege to change.
bool SetSystemTimePrivilege(bool enabled);

}  // namespace clock_hook
