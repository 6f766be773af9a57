/*
 * Reads what the preloaded clock guard logged into ClockSetCall records. Clocks are read with the
 * raw syscall so that an interposed library cannot move them. ClockGuardLog points the guard at a
 * fresh file for each test through the environment, which the guard reads again on each call.
 */
#include "ClockGuard.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

bool ClockGuardLoaded() { return dlsym(RTLD_DEFAULT, "vesperon_clock_guard_loaded") != nullptr; }

timespec RealTimeNow() {
  timespec now{};
  ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
  return now;
}

long long BootClockNow() {
  timespec now{};
  ::syscall(SYS_clock_gettime, CLOCK_BOOTTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::optional<long long> AskedMilliseconds(const ClockSetCall& call, long long before) {
  constexpr long long kNanosecondsPerSecond = 1'000'000'000, kPerMillisecond = 1'000'000;
  const long long set = call.utcSeconds * kNanosecondsPerSecond + call.nanoseconds;
  // The boot clock, as the helper's own measure of the time passed is: a change of this
  // machine's real time in between (its clock can be stepped from outside) does not count.
  const long long passed = call.bootNanoseconds - before;
  const long long asked = set - passed;
  // Rounds to the nearest millisecond and keeps the result only within 250,000 ns of it. For
  // example, a before of 5,000,000,000 and a call boot of 5,000,300,000 give passed 300,000. A set
  // of 1,700,000,000,123,300,100 then gives asked 1,700,000,000,123,000,100, which is
  // 1700000000123 ms, 100 ns apart. A negative passed means before was read after the call.
  const long long milliseconds = (asked + kPerMillisecond / 2) / kPerMillisecond;
  const long long apart = asked - milliseconds * kPerMillisecond;
  if (passed < 0 || apart > kPerMillisecond / 4 || apart < -kPerMillisecond / 4)
    return std::nullopt;
  return milliseconds;
}

ClockGuardLog::ClockGuardLog() {
  if (!ClockGuardLoaded()) {
    std::fputs(
        "FATAL: the clock guard is not preloaded; refusing to run a test that could set "
        "this machine's clock.\n",
        stderr);
    std::abort();
  }
  // The counter keeps the logs of one process apart, and a leftover file of the same name is
  // removed so that Calls sees only this test's lines.
  static int serial = 0;
  path_ = std::filesystem::temp_directory_path() / ("vesperon-clock-" + std::to_string(::getpid()) +
                                                    "-" + std::to_string(++serial) + ".log");
  std::filesystem::remove(path_);
  ::setenv("VESPERON_CLOCK_LOG", path_.c_str(), 1);
  // Clears a failure switch that an earlier test may have left set.
  FailNextCalls(false);
}

ClockGuardLog::~ClockGuardLog() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when the file is already gone.
  std::filesystem::remove(path_, ignored);
  FailNextCalls(false);
}

void ClockGuardLog::FailNextCalls(bool fail) {
  if (fail) ::setenv("VESPERON_CLOCK_GUARD_FAIL", "1", 1);
  else ::unsetenv("VESPERON_CLOCK_GUARD_FAIL");
}

std::vector<ClockSetCall> ClockGuardLog::Calls() const {
  std::vector<ClockSetCall> calls;
  std::ifstream log(path_);
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    ClockSetCall call;
    int effective = 0;
    long long bootSeconds = 0, bootNanoseconds = 0;
    // System log lines share the file but are not clock calls. A call line lacking any of its nine
    // fields fails the check below and is dropped.
    if (line.starts_with("syslog ")) continue;
    if (fields >> call.call >> call.utcSeconds >> call.nanoseconds >> effective >>
        call.environmentSize >> call.realSeconds >> call.realNanoseconds >> bootSeconds >>
        bootNanoseconds) {
      call.bootNanoseconds = bootSeconds * 1'000'000'000 + bootNanoseconds;
      call.systemTimeEffective = effective != 0;
      calls.push_back(call);
    }
  }
  return calls;
}

}  // namespace testing_support
