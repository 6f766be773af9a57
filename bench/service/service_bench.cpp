// One clock change through the clock service (connect to answer) beside one made in this
// process with the token's privilege, under wine: medians of ROUNDS each, after 5 warm-up
// changes; then the service's memory at rest, as Windows reports it for its process. The
// service is the hooked test build (tests/windows/settime/HookedService.cpp), run by the service
// manager; this program carries the clock hook too, so no change reaches any clock.
//
//   service_bench.exe [ROUNDS]    (run by bench/service-bench)
#include "ClockHelperProtocol.h"
#include "ClockHook.h"
#include "ClockService.h"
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

std::wstring BesideThisProgram(const wchar_t* file) {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + file;
}

bool WaitForState(SC_HANDLE service, DWORD state) {
  for (int i = 0; i < 300; ++i) {
    SERVICE_STATUS status{};
    if (::QueryServiceStatus(service, &status) && status.dwCurrentState == state) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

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
  if (!clock_hook::Install()) {
    std::fputs("FATAL: the clock hook is not in place\n", stderr);
    return 2;
  }
  clock_hook::AnswerSuccess(true);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring command = L"\"" + BesideThisProgram(L"vesperon-settime-hooked.exe") +
                               L"\" --hook-log " + temp + L"vesperon-service-bench.log";
  const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  const SC_HANDLE service =
      manager == nullptr
          ? nullptr
          : ::CreateServiceW(manager, L"vesperon-settime", L"Vesperon clock", SERVICE_ALL_ACCESS,
                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                             command.c_str(), nullptr, nullptr, nullptr,
                             L"NT AUTHORITY\\LocalService", nullptr);
  if (service == nullptr || !::StartServiceW(service, 0, nullptr) ||
      !WaitForState(service, SERVICE_RUNNING)) {
    std::fprintf(stderr, "FATAL: the service did not start (error %lu)\n", ::GetLastError());
    return 1;
  }

  std::puts("| way | runs | median ms | 90th percentile ms | min ms | max ms |");
  std::puts("|---|---|---|---|---|---|");
  Print("through the service (connect to answer)", Measure(rounds, [] {
          return AskClockService(kClockServicePipe,
                                 {{1'797'446'401, 0}, clock_helper::MomentNow()});
        }));
  const SYSTEMTIME local{2026, 12, 3, 16, 18, 40, 1, 0};
  Print("in this process (the token's privilege around SetLocalTime)",
        Measure(rounds, [&] { return SetLocalTime(local); }));

  // At rest: a few seconds after the last change.
  std::this_thread::sleep_for(3s);
  SERVICE_STATUS_PROCESS status{};
  DWORD size = 0;
  ::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                         sizeof status, &size);
  const HANDLE process =
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, status.dwProcessId);
  PROCESS_MEMORY_COUNTERS_EX memory{};
  if (process != nullptr &&
      ::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory)) {
    std::printf("\nservice at rest (process %lu): working set %zu KiB, peak %zu KiB, "
                "private bytes %zu KiB, pagefile %zu KiB\n",
                status.dwProcessId, memory.WorkingSetSize / 1024,
                memory.PeakWorkingSetSize / 1024, memory.PrivateUsage / 1024,
                memory.PagefileUsage / 1024);
  }
  std::printf("changes the service's hook recorded: see its log; this process's: %zu\n",
              clock_hook::Calls().size());

  SERVICE_STATUS stopped{};
  ::ControlService(service, SERVICE_CONTROL_STOP, &stopped);
  WaitForState(service, SERVICE_STOPPED);
  ::DeleteService(service);
  return 0;
}
