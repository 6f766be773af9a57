/*
 * Replaces ReportEventW and AdjustTokenPrivileges in this program's import table through
 * clock_hook::PatchImport. Tests can then read the Event Log entries the service code writes, and
 * can make one thread's token look as if it lacked a privilege. Captured events sit in a vector
 * behind a mutex; the ReportEventW hook fills it, and Events and ClearEvents read or empty it. The
 * denied thread id is an atomic that the AdjustTokenPrivileges hook checks on every call. Install
 * has to run before the code under test makes these calls.
 */
#include "ServiceHooks.h"

#include "ClockHook.h"
#include "WindowsSupport.h"

#include <sddl.h>

#include <atomic>
#include <mutex>

namespace service_hooks {
namespace {

std::mutex mutex;
std::vector<Event> events;
// Zero means no thread is denied; any other value is compared with the calling thread's id.
std::atomic<DWORD> deniedThread{0};
// The real AdjustTokenPrivileges, kept by Install so that calls from threads that are not denied
// still reach the system.
void* originalAdjust = nullptr;

BOOL WINAPI HookedReportEventW(HANDLE, WORD type, WORD, DWORD id, PSID, WORD count, DWORD,
                               LPCWSTR* strings, LPVOID) {
  std::lock_guard lock(mutex);
  // Only the first string is kept, and only when the call passes at least one.
  events.push_back({type, id, count > 0 && strings[0] != nullptr ? win32::Utf8(strings[0]) : ""});
  return TRUE;
}

BOOL WINAPI HookedAdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES state,
                                        DWORD length, PTOKEN_PRIVILEGES previous, PDWORD returned) {
  // Returning TRUE with ERROR_NOT_ALL_ASSIGNED is how the real call reports a privilege the token
  // lacks. The empty previous state means a caller that later restores it changes nothing.
  if (deniedThread != 0 && ::GetCurrentThreadId() == deniedThread) {
    if (previous != nullptr && length >= sizeof(TOKEN_PRIVILEGES)) previous->PrivilegeCount = 0;
    if (returned != nullptr) *returned = sizeof(DWORD);
    ::SetLastError(ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
  }
  using Call = decltype(&::AdjustTokenPrivileges);
  return reinterpret_cast<Call>(originalAdjust)(token, disableAll, state, length, previous,
                                                returned);
}

}  // namespace

bool Install() {
  // ReportEventW gets no original pointer: events are only recorded and never reach the real log.
  return clock_hook::PatchImport("advapi32.dll", "ReportEventW",
                                 reinterpret_cast<void*>(&HookedReportEventW), nullptr) &&
         clock_hook::PatchImport("advapi32.dll", "AdjustTokenPrivileges",
                                 reinterpret_cast<void*>(&HookedAdjustTokenPrivileges),
                                 &originalAdjust);
}

std::vector<Event> Events() {
  std::lock_guard lock(mutex);
  return events;
}

void ClearEvents() {
  std::lock_guard lock(mutex);
  events.clear();
}

void DenyPrivilegesOnThread(DWORD thread) { deniedThread = thread; }

std::wstring AGroupOfThisProcess() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::wstring found;
  if (size > 0 && ::GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) {
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount && found.empty(); ++i) {
      const auto& group = groups->Groups[i];
      BOOL member = FALSE;
      // Disabled groups and the logon-session SID are skipped, and CheckTokenMembership with a
      // null token checks the group against the calling thread's effective token. The first group
      // that passes is returned.
      if ((group.Attributes & SE_GROUP_ENABLED) == 0 ||
          (group.Attributes & SE_GROUP_LOGON_ID) != 0 ||
          !::CheckTokenMembership(nullptr, group.Sid, &member) || !member)
        continue;
      wchar_t* text = nullptr;
      if (::ConvertSidToStringSidW(group.Sid, &text)) {
        found = text;
        ::LocalFree(text);
      }
    }
  }
  ::CloseHandle(token);
  return found;
}

}  // namespace service_hooks
