// The clock service as the service manager runs it: registered for LOCAL SERVICE, started,
// asked by SetLocalTime's client over the real pipe, stopped and removed. It is the service's
// own code with the clock hook (HookedService.cpp), which writes what it set to a file here.
#include "AuditLine.h"
#include "ClockHelperProtocol.h"
#include "ClockService.h"
#include "EarliestTime.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::wstring BesideThisProgram(const wchar_t* file) {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + file;
}

class ServiceHandle {
public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_ != nullptr) ::CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }

private:
  SC_HANDLE handle_;
};

// Waits, 30 s at most, for the service to reach `state`.
bool WaitForState(SC_HANDLE service, DWORD state) {
  for (int i = 0; i < 300; ++i) {
    SERVICE_STATUS status{};
    if (::QueryServiceStatus(service, &status) && status.dwCurrentState == state) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string ReadAll(const std::wstring& path) {
  std::ifstream file(std::string(path.begin(), path.end()));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ServiceManagerTest, RunsTheServiceThatSetsTheClockForACaller) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring log = std::wstring(temp) + L"vesperon-service-hook.log";
  ::DeleteFileW(log.c_str());
  const std::wstring command =
      L"\"" + BesideThisProgram(L"vesperon-settime-hooked.exe") + L"\" --hook-log " + log;

  const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_NE(manager.get(), nullptr) << "error " << ::GetLastError();
  const ServiceHandle service(::CreateServiceW(
      manager.get(), L"vesperon-settime", L"Vesperon clock", SERVICE_ALL_ACCESS,
      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(),
      nullptr, nullptr, nullptr, L"NT AUTHORITY\\LocalService", nullptr));
  ASSERT_NE(service.get(), nullptr) << "error " << ::GetLastError();

  EXPECT_TRUE(::StartServiceW(service.get(), 0, nullptr)) << "error " << ::GetLastError();
  EXPECT_TRUE(WaitForState(service.get(), SERVICE_RUNNING));

  // 18:40:01.250 UTC on the day after the build's.
  const clock_helper::UtcTime asked{kEarliestUtcSeconds + 86'400 + 67'201, 250'000'000};
  EXPECT_TRUE(AskClockService(kClockServicePipe, {asked, clock_helper::MomentNow()}));
  const std::string calls = ReadAll(log);
  EXPECT_EQ(calls.rfind("SetSystemTime " + UtcText(asked).substr(0, 21), 0), 0u) << calls;
  EXPECT_NE(calls.find(" privilege 1 "), std::string::npos) << calls;
  EXPECT_EQ(calls.find('\n'), calls.size() - 1) << "one call: " << calls;

  SERVICE_STATUS status{};
  EXPECT_TRUE(::ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(WaitForState(service.get(), SERVICE_STOPPED));
  EXPECT_TRUE(::DeleteService(service.get()));
  // Stopped: no one serves the pipe any more.
  EXPECT_FALSE(AskClockService(kClockServicePipe, {asked, clock_helper::MomentNow()}, 200ms));
}

}  // namespace
