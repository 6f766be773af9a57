// What the clock service's tests watch besides the clock hook (ClockHook.h): the Event Log
// entries it writes, and a token that does not hold the system-time privilege. Both are hooks
// in the program's import table, installed by Install() before the first test.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace service_hooks {

// The hooks on ReportEventW and AdjustTokenPrivileges; false when either is missing.
bool Install();

struct Event {
  WORD type = 0;  // EVENTLOG_INFORMATION_TYPE, EVENTLOG_WARNING_TYPE
  DWORD id = 0;
  std::string text;  // its one string, in UTF-8
};
std::vector<Event> Events();
void ClearEvents();

// From now on AdjustTokenPrivileges, called on the thread `thread`, changes nothing and
// reports ERROR_NOT_ALL_ASSIGNED, as for a token that does not hold the privilege; 0 ends it.
void DenyPrivilegesOnThread(DWORD thread);

// A group this process's token is an enabled member of (Users, Administrators or another), as
// text: a caller the service lets in when it names that group. Empty when there is none.
std::wstring AGroupOfThisProcess();

}  // namespace service_hooks
