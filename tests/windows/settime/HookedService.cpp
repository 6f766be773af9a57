// vesperon-settime.exe for the test that runs it under the service manager: the service itself,
// with the clock hook in its import table, so that SetSystemTime never reaches the system. The
// hook answers success and writes each call to the file named after --hook-log, where the
// test reads what the service set.
//
//   vesperon-settime-hooked.exe --hook-log PATH
#include "ClockHook.h"
#include "Service.h"

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (!clock_hook::Install()) return 2;
  if (argc != 3 || std::wcscmp(argv[1], L"--hook-log") != 0) {
    std::fputs("usage: vesperon-settime-hooked.exe --hook-log PATH\n", stderr);
    return 2;
  }
  const std::wstring wide(argv[2]);
  const std::string path(wide.begin(), wide.end());  // the test's own plain-ASCII path
  if (!clock_hook::LogCallsTo(path.c_str())) {
    std::fputs("FATAL: the hook cannot write its log.\n", stderr);
    return 2;
  }
  clock_hook::AnswerSuccess(true);
  return RunClockService() ? 0 : 1;
}
