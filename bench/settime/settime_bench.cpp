// One clock change as the program makes it, through the helper (spawn to answer), beside the
// same change made in this process with the right raised around the call, as the program did
// before the helper. Run under the clock guard only (settime-bench does): it refuses otherwise.
#include "ClockHelper.h"
#include "SetClock.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

clock_helper::UtcTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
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

}  // namespace

int main(int argc, char** argv) {
  if (dlsym(RTLD_DEFAULT, "vesperon_clock_guard_loaded") == nullptr) {
    std::fputs("refusing to run without the clock guard preloaded\n", stderr);
    return 2;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::string helper = ClockHelperPath();
  std::vector<double> overHelper, inProcess;
  // Warm the page cache and the loader's paths first.
  Measure(5, [&] { return AskClockHelper(helper, Now()); }, overHelper);
  overHelper.clear();
  if (!Measure(rounds, [&] { return AskClockHelper(helper, Now()); }, overHelper) ||
      !Measure(rounds, [] { return SetRealtimeClock(Now()) == 0; }, inProcess)) {
    std::fputs("a clock change failed\n", stderr);
    return 1;
  }
  std::printf("| way | runs | median ms | 90th percentile ms | min ms | max ms |\n");
  std::printf("|---|---|---|---|---|---|\n");
  Report("through the helper (spawn to answer)", overHelper);
  Report("in this process (raise, set, restore)", inProcess);
  return 0;
}
