// One clock change as the program makes it, through the helper (spawn to answer), beside the
// same change made in this process with the right raised around the call, as the program did
// before the helper. Then how far from the truth the helper's changes set the clock: the time set
// minus the real time at the moment of setting, for the time as the helper sets it now (aged by
// what elapsed since the request's moment) and as it set it before (the time asked for, as it
// was). Run under the clock guard only (settime-bench does): it refuses otherwise.
#include "SetClock.h"
#include "posix/ClockHelper.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

clock_helper::UtcTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

double Seconds(long long seconds, long long nanoseconds) {
  return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
}

// Sorted times of `rounds` calls; false when a call failed.
bool Measure(int rounds, const std::function<bool()>& call, std::vector<double>& times) {
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!call()) return false;
    times.push_back(Milliseconds(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return true;
}

void Report(const char* what, const std::vector<double>& t) {
  std::printf("| %s | %zu | %.3f | %.3f | %.3f | %.3f |\n", what, t.size(), t[t.size() / 2],
              t[t.size() * 9 / 10], t.front(), t.back());
}

// The guard's clock_settime lines: (time set, real time at the call), in seconds.
std::vector<std::pair<double, double>> GuardRecords() {
  std::vector<std::pair<double, double>> records;
  const char* path = std::getenv("VESPERON_CLOCK_LOG");
  std::ifstream log(path != nullptr ? path : "");
  std::string line, call;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    long long setS = 0, setNs = 0, effective = 0, variables = 0, realS = 0, realNs = 0;
    if (fields >> call >> setS >> setNs >> effective >> variables >> realS >> realNs &&
        call == "clock_settime")
      records.emplace_back(Seconds(setS, setNs), Seconds(realS, realNs));
  }
  return records;
}

// Median and worst (largest in size) of errors in milliseconds.
void ReportError(const char* what, std::vector<double> errors) {
  std::sort(errors.begin(), errors.end());
  const double worst =
      std::abs(errors.front()) > std::abs(errors.back()) ? errors.front() : errors.back();
  std::printf("| %s | %zu | %+.3f | %+.3f | %+.3f .. %+.3f |\n", what, errors.size(),
              errors[errors.size() / 2], worst, errors.front(), errors.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (dlsym(RTLD_DEFAULT, "vesperon_clock_guard_loaded") == nullptr) {
    std::fputs("refusing to run without the clock guard preloaded\n", stderr);
    return 2;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::string helper = ClockHelperPath();
  std::vector<double> overHelper, inProcess;
  std::vector<clock_helper::UtcTime> asked;
  const auto askNow = [&] {
    asked.push_back(Now());
    return AskClockHelper(helper, {asked.back(), clock_helper::MomentNow()});
  };
  // Warm the page cache and the loader's paths first.
  Measure(5, askNow, overHelper);
  overHelper.clear();
  asked.clear();
  const std::size_t before = GuardRecords().size();
  if (!Measure(rounds, askNow, overHelper)) {
    std::fputs("a clock change through the helper failed\n", stderr);
    return 1;
  }
  const auto records = GuardRecords();
  if (records.size() != before + asked.size()) {
    std::fputs("the guard's log does not hold one line per change (VESPERON_CLOCK_LOG?)\n", stderr);
    return 1;
  }
  std::vector<double> agedError, asIsError;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const auto [set, real] = records[before + i];
    agedError.push_back((set - real) * 1e3);
    asIsError.push_back((Seconds(asked[i].seconds, asked[i].nanoseconds) - real) * 1e3);
  }
  if (!Measure(
          rounds, [] { return SetRealtimeClock(Now()) == 0; }, inProcess)) {
    std::fputs("a clock change in this process failed\n", stderr);
    return 1;
  }
  std::printf("| way | runs | median ms | 90th percentile ms | min ms | max ms |\n");
  std::printf("|---|---|---|---|---|---|\n");
  Report("through the helper (spawn to answer)", overHelper);
  Report("in this process (raise, set, restore)", inProcess);
  std::printf("\nThe time set minus the real time when it was set, through the helper:\n\n");
  std::printf("| time set | runs | median ms | worst ms | range ms |\n");
  std::printf("|---|---|---|---|---|\n");
  ReportError("aged by the time since its moment (now)", agedError);
  ReportError("as asked for (before the request had a moment)", asIsError);
  return 0;
}
