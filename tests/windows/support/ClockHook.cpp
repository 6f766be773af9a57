/*
 * Replaces SetLocalTime, SetSystemTime and GetTimeZoneInformation in the executable's import
 * table, so tests can watch the clock being set without changing it. Each set call goes through
 * Record, which notes the time, whether the process token has the system-time privilege enabled,
 * and the scripted outcome. Record appends this to a shared list and, after LogCallsTo, to a file.
 * The zone hook answers from a scripted ZoneAnswer or forwards to the real function. One mutex
 * guards the shared state. Install must run before the code under test, and a later call does
 * nothing once it has succeeded.
 */
#include "ClockHook.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace clock_hook {
namespace {

// Every program with the hook imports what it replaces, whether or not its code calls it, so that
// the hook always has the entries to replace and a call added later cannot slip past it.
[[maybe_unused]] decltype(&::SetLocalTime) volatile kImportSetLocalTime = &::SetLocalTime;
[[maybe_unused]] decltype(&::SetSystemTime) volatile kImportSetSystemTime = &::SetSystemTime;
[[maybe_unused]] decltype(&::GetTimeZoneInformation) volatile kImportZone =
    &::GetTimeZoneInformation;

// Guards calls, answerSuccess, zoneAnswer and callLog; Install writes installed and
// originalZoneCall without it.
std::mutex mutex;
std::vector<SetLocalTimeCall> calls;
// False by default, so unless a test says otherwise a set call is refused, as for a token without
// the privilege.
bool answerSuccess = false;
std::optional<ZoneAnswer> zoneAnswer;
std::FILE* callLog = nullptr;

void* originalZoneCall = nullptr;
bool installed = false;

// FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
void WriteCall(const SetLocalTimeCall& call) {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // Microseconds since 1970: 116444736010000000 ticks, one second past 1970, give 10000000 / 10 =
  // 1000000.
  const ULONGLONG micros = (ticks - 116444736000000000ULL) / 10;
  const SYSTEMTIME& t = call.time;
  std::fprintf(callLog, "%s %04u-%02u-%02u %02u:%02u:%02u.%03u privilege %d at %llu\n",
               call.utc ? "SetSystemTime" : "SetLocalTime", t.wYear, t.wMonth, t.wDay, t.wHour,
               t.wMinute, t.wSecond, t.wMilliseconds, call.privilegeEnabled ? 1 : 0, micros);
  // Flushed at once, so a reader in another process sees each line as soon as the hooked call
  // returns.
  std::fflush(callLog);
}

BOOL Record(const SYSTEMTIME* time, bool utc) {
  SetLocalTimeCall call;
  call.utc = utc;
  // A null time is recorded as a zeroed SYSTEMTIME rather than rejected.
  if (time != nullptr) call.time = *time;
  // Read at call time, before the lock, so a test can tell whether the caller enabled the
  // privilege before setting the clock.
  call.privilegeEnabled = SystemTimePrivilegeEnabled();
  std::lock_guard lock(mutex);
  calls.push_back(call);
  // WriteCall runs only here, under the mutex, so it cannot race LogCallsTo swapping the file.
  if (callLog != nullptr) WriteCall(call);
  if (answerSuccess) return TRUE;
  ::SetLastError(ERROR_PRIVILEGE_NOT_HELD);
  return FALSE;
}

BOOL WINAPI HookedSetLocalTime(const SYSTEMTIME* time) { return Record(time, false); }

// The clock service sets the clock in UTC.
BOOL WINAPI HookedSetSystemTime(const SYSTEMTIME* time) { return Record(time, true); }

DWORD WINAPI HookedGetTimeZoneInformation(TIME_ZONE_INFORMATION* zone) {
  std::optional<ZoneAnswer> answer;
  {
    std::lock_guard lock(mutex);
    // Copied under the lock and released before forwarding, so the real call never runs while the
    // mutex is held.
    answer = zoneAnswer;
  }
  if (!answer) {
    using Call = DWORD(WINAPI*)(TIME_ZONE_INFORMATION*);
    return reinterpret_cast<Call>(originalZoneCall)(zone);
  }
  *zone = TIME_ZONE_INFORMATION{};
  zone->Bias = answer->bias;
  zone->StandardBias = answer->standardBias;
  zone->DaylightBias = answer->daylightBias;
  // The error is set only for the failure answer; other answers leave the last error as it was.
  if (answer->answer == TIME_ZONE_ID_INVALID) ::SetLastError(answer->error);
  return answer->answer;
}

template <typename T>
T* At(BYTE* base, DWORD offset) {
  return reinterpret_cast<T*>(base + offset);
}

}  // namespace

bool PatchImport(const char* moduleName, const char* name, void* hook, void** original) {
  // Only the executable's own import table is patched; loaded DLLs keep their imports.
  auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = At<const IMAGE_NT_HEADERS>(base, static_cast<DWORD>(dos->e_lfanew));
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  bool found = false;
  for (auto* module = At<IMAGE_IMPORT_DESCRIPTOR>(base, imports.VirtualAddress); module->Name != 0;
       ++module) {
    // Module names are compared without regard to case, function names with it.
    if (_stricmp(At<const char>(base, module->Name), moduleName) != 0) continue;
    const DWORD names =
        module->OriginalFirstThunk != 0 ? module->OriginalFirstThunk : module->FirstThunk;
    auto* name_thunk = At<IMAGE_THUNK_DATA>(base, names);
    auto* slot = At<IMAGE_THUNK_DATA>(base, module->FirstThunk);
    for (; name_thunk->u1.AddressOfData != 0; ++name_thunk, ++slot) {
      // Imports by ordinal carry no name and are passed over.
      if (IMAGE_SNAP_BY_ORDINAL(name_thunk->u1.Ordinal)) continue;
      const auto* byName =
          At<const IMAGE_IMPORT_BY_NAME>(base, static_cast<DWORD>(name_thunk->u1.AddressOfData));
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD protection = 0;
      if (!::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE,
                            &protection))
        return false;
      // Every matching entry in every matching descriptor is patched; original and found reflect
      // the last one.
      if (original != nullptr) *original = reinterpret_cast<void*>(slot->u1.Function);
      slot->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
      ::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
      found = slot->u1.Function == reinterpret_cast<ULONG_PTR>(hook);
    }
  }
  return found;
}

bool Install() {
  // A failed Install leaves installed false, so a later call tries again.
  if (installed) return true;
  // All three patches are attempted even when an earlier one fails, and all three must succeed.
  const bool local = PatchImport("kernel32.dll", "SetLocalTime",
                                 reinterpret_cast<void*>(&HookedSetLocalTime), nullptr);
  const bool utc = PatchImport("kernel32.dll", "SetSystemTime",
                               reinterpret_cast<void*>(&HookedSetSystemTime), nullptr);
  const bool zone =
      PatchImport("kernel32.dll", "GetTimeZoneInformation",
                  reinterpret_cast<void*>(&HookedGetTimeZoneInformation), &originalZoneCall);
  // Through the table, as the code under test calls it: the hook must answer.
  installed = local && utc && zone && originalZoneCall != nullptr;
  if (!installed)
    std::fputs(
        "FATAL: the clock hook could not replace SetLocalTime and SetSystemTime in the "
        "import table.\n",
        stderr);
  return installed;
}

bool Installed() { return installed; }

std::vector<SetLocalTimeCall> Calls() {
  std::lock_guard lock(mutex);
  return calls;
}

void ClearCalls() {
  std::lock_guard lock(mutex);
  calls.clear();
}

void AnswerSuccess(bool success) {
  std::lock_guard lock(mutex);
  answerSuccess = success;
}

bool LogCallsTo(const char* path) {
  // Opened for appending before the lock is taken, so lines from earlier runs stay. A log set
  // before is closed and replaced.
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return false;
  std::lock_guard lock(mutex);
  if (callLog != nullptr) std::fclose(callLog);
  callLog = file;
  return true;
}

void SetZoneAnswer(std::optional<ZoneAnswer> zone) {
  std::lock_guard lock(mutex);
  zoneAnswer = zone;
}

bool SystemTimePrivilegeEnabled() {
  HANDLE token = nullptr;
  // False when the token cannot be opened or the privilege is not listed in it.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  LUID systemTime{};
  ::LookupPrivilegeValueA(nullptr, SE_SYSTEMTIME_NAME, &systemTime);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  bool enabled = false;
  if (size != 0 && ::GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
      // LUIDs have no equality operator, so both halves are compared.
      if (p.Luid.LowPart == systemTime.LowPart && p.Luid.HighPart == systemTime.HighPart)
        enabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  ::CloseHandle(token);
  return enabled;
}

bool SetSystemTimePrivilege(bool enabled) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return false;
  TOKEN_PRIVILEGES state{};
  state.PrivilegeCount = 1;
  ::LookupPrivilegeValueA(nullptr, SE_SYSTEMTIME_NAME, &state.Privileges[0].Luid);
  state.Privileges[0].Attributes = enabled ? SE_PRIVILEGE_ENABLED : 0;
  // AdjustTokenPrivileges returns TRUE even when the token lacks the privilege, and reports that
  // as ERROR_NOT_ALL_ASSIGNED, so the last error must also be ERROR_SUCCESS.
  const bool adjusted = ::AdjustTokenPrivileges(token, FALSE, &state, 0, nullptr, nullptr) &&
                        ::GetLastError() == ERROR_SUCCESS;
  ::CloseHandle(token);
  return adjusted;
}

}  // namespace clock_hook
