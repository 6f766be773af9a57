// vesperon.exe for the end-to-end runs that synchronize: app/main.cpp's program with the clock
// hook in its import table, so that SetLocalTime never reaches the system. The hook answers
// success, as the clock guard does on Linux, so that the window goes on as after a real set,
// and writes each call to the file named by VESPERON_HOOK_LOG, where the test reads the time
// the program asked for.
#include "Application.h"
#include "ClockHook.h"
#include "Program.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (!clock_hook::Install()) return 2;
  const char* log = std::getenv("VESPERON_HOOK_LOG");
  if (log == nullptr || !clock_hook::LogCallsTo(log)) {
    std::fputs("FATAL: VESPERON_HOOK_LOG names no file the hook can write.\n", stderr);
    return 2;
  }
  clock_hook::AnswerSuccess(true);

  TApplication application(argc, argv);
  return RunProgram(application);
}
