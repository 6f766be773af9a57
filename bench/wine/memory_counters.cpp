// memory_counters NAME.exe: the memory of every process of that name in this wine session, as
// Windows reports it to a program (GetProcessMemoryInfo), one line each:
//   <process id> <working set> <peak working set> <pagefile usage> <private usage>   (bytes)
// Private usage is -1 when the answer does not reach that field (its cb names the shorter
// record): Windows counts the same private commit in both fields, and wine fills only the first.
// Exit status 1 when no such process runs. Built for Windows by wine-bench; it runs beside the
// program it looks at, in the same session, so that wine answers as it would answer Task Manager.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: memory_counters NAME.exe\n", stderr);
    return 2;
  }
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 2;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int found = 0;
  for (BOOL more = ::Process32First(snapshot, &entry); more;
       more = ::Process32Next(snapshot, &entry)) {
    if (::lstrcmpiA(entry.szExeFile, argv[1]) != 0) continue;
    HANDLE process =
        ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
      const long long privateUsage =
          counters.cb >= sizeof counters ? static_cast<long long>(counters.PrivateUsage) : -1;
      std::printf("%lu %llu %llu %llu %lld\n", entry.th32ProcessID,
                  static_cast<unsigned long long>(counters.WorkingSetSize),
                  static_cast<unsigned long long>(counters.PeakWorkingSetSize),
                  static_cast<unsigned long long>(counters.PagefileUsage), privateUsage);
      ++found;
    }
    ::CloseHandle(process);
  }
  ::CloseHandle(snapshot);
  return found > 0 ? 0 : 1;
}
