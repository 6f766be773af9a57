// What the clock guard (tests/shim) recorded, for tests that reach the clock-setting code.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ClockSetCall {
  std::string call;          // "clock_settime", "settimeofday", ...
  long long utcSeconds = 0;  // the requested time
  long nanoseconds = 0;
  bool systemTimeEffective = false;  // CAP_SYS_TIME in the effective set at the moment of the call
  int environmentSize = 0;           // variables in the calling process's environment then
  long long realSeconds = 0;         // this machine's real time at the call
  long realNanoseconds = 0;
  long long bootNanoseconds = 0;  // its boot clock then, which a change of the time leaves be
};

// True when the guard is preloaded into this process.
bool ClockGuardLoaded();

// This machine's real time, and its boot clock in nanoseconds, from the kernel: no library
// interposed on the process's clock (libfaketime) moves them.
timespec RealTimeNow();
long long BootClockNow();

// The time, in whole milliseconds since 1970, that a clock-setting call started at boot-clock
// time `before` (BootClockNow() just before it) asked the helper for: the time set, less what
// passed from `before` until it was set, which the helper adds. Nothing when the estimate is not
// within a quarter of a millisecond of a whole one: a busy machine paused the call between the
// two reads.
std::optional<long long> AskedMilliseconds(const ClockSetCall& call, long long before);

// Gives each test its own log: points VESPERON_CLOCK_LOG at a fresh file and clears the
// failure switch. Aborts the process when the guard is not loaded, before any clock call.
class ClockGuardLog {
public:
  ClockGuardLog();
  ~ClockGuardLog();
  ClockGuardLog(const ClockGuardLog&) = delete;
  ClockGuardLog& operator=(const ClockGuardLog&) = delete;

  std::vector<ClockSetCall> Calls() const;
  const std::filesystem::path& Path() const { return path_; }
  static void FailNextCalls(bool fail);  // the guard answers EPERM while set

private:
  std::filesystem::path path_;
};

}  // namespace testing_support
