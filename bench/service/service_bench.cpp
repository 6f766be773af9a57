// One clock change through the clock service (connect to answer) beside one made in this
// process with the token's privilege, under wine: medians of ROUNDS each, after 5 warm-up
// changes; then the service's memory at rest, as Windows reports it for its process. The
// service is the hooked test build (tests/windows/settime/HookedService.cpp), run by the service
// manager; this program carries the clock hook too, so no change reaches any clock.
//
//   service_bench.exe [ROUNDS]    (run by bench/service-bench)
#include "ClockHelperProtocol.h"
#include "ClockHook.h"
#include "HookedServiceControl.h"
#include "ClockService.h"
#include "EarliestTime.h"
#include "SystemTime.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Milliseconds of each of `rounds` calls of `change`, after 5 unmeasured; -1 for a failed one.
std::vector<double> Measure(int rounds, const std::function<bool()>& change) {
  for (int i = 0; i < 5; ++i) change();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = change();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    times.push_back(ok ? took.count() : -1.0);
  }
  return times;
}

void Print(const char* way, std::vector<double> times) {
  const auto failed = std::count(times.begin(), times.end(), -1.0);
  std::erase(times, -1.0);
  std::sort(times.begin(), times.end());
  if (times.empty()) {
    std::printf("| %s | 0 | - | - | - | - | (%d failed)\n", way, static_cast<int>(failed));
    return;
  }
  const auto at = [&](double q) { return times[static_cast<std::size_t>(q * (times.size() - 1))]; };
  std::printf("| %s | %zu | %.3f | %.3f | %.3f | %.3f |%s\n", way, times.size(), at(0.5), at(0.9),
              times.front(), times.back(), failed > 0 ? " (some failed)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (!clock_hook::Install()) return 2;
  clock_hook::AnswerSuccess(true);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  hooked_service::Service service(std::wstring(temp) + L"vesperon-service-bench.log");
  if (!service.Running()) {
    std::fprintf(stderr, "FATAL: the service did not start (error %lu)\n", ::GetLastError());
    return 1;
  }

  std::puts("| way | runs | median ms | 90th percentile ms | min ms | max ms |");
  std::puts("|---|---|---|---|---|---|");
  Print("through the service (connect to answer)", Measure(rounds, [] {
          // A day after the build's: the earliest time the service sets is that day.
          return AskClockService(kClockServicePipe,
                                 {{kEarliestUtcSeconds + 86'400, 0}, clock_helper::MomentNow()});
        }));
  const SYSTEMTIME local{2026, 12, 3, 16, 18, 40, 1, 0};
  Print("in this process (the token's privilege around SetLocalTime)",
        Measure(rounds, [&] { return SetLocalTime(local); }));

  // At rest: a few seconds after the last change.
  std::this_thread::sleep_for(3s);
  const DWORD processId = service.ProcessId();
  const HANDLE process =
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
  PROCESS_MEMORY_COUNTERS_EX memory{};
  if (process != nullptr &&
      ::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory)) {
    std::printf(
        "\nservice at rest (process %lu): working set %zu KiB, peak %zu KiB, "
        "private bytes %zu KiB, pagefile %zu KiB\n",
        processId, memory.WorkingSetSize / 1024, memory.PeakWorkingSetSize / 1024,
        memory.PrivateUsage / 1024, memory.PagefileUsage / 1024);
  }
  std::printf("changes the service's hook recorded: see its log; this process's: %zu\n",
              clock_hook::Calls().size());

  if (!service.StopAndRemove()) std::fputs("the service did not stop as asked\n", stderr);
  return 0;
}
