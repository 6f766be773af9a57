// The hooked clock service (HookedService.cpp) under the service manager, for the test and the
// benchmark that run it: registered for LOCAL SERVICE from beside the program that uses it,
// started, and stopped and removed again.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

namespace hooked_service {

inline std::wstring BesideThisProgram(const wchar_t* file) {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + file;
}

// Waits, 30 s at most, for the service to reach `state`.
inline bool WaitForState(SC_HANDLE service, DWORD state) {
  for (int i = 0; i < 300; ++i) {
    SERVICE_STATUS status{};
    if (::QueryServiceStatus(service, &status) && status.dwCurrentState == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class Service {
public:
  // Registers the service as vesperon-settime, its hook writing to `hookLog`, and starts it.
  explicit Service(const std::wstring& hookLog) {
    const std::wstring command =
        L"\"" + BesideThisProgram(L"vesperon-settime-hooked.exe") + L"\" --hook-log " + hookLog;
    manager_ = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager_ == nullptr) return;
    service_ = ::CreateServiceW(manager_, L"vesperon-settime", L"Vesperon clock",
                                SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                L"NT AUTHORITY\\LocalService", nullptr);
    running_ = service_ != nullptr && ::StartServiceW(service_, 0, nullptr) &&
               WaitForState(service_, SERVICE_RUNNING);
  }
  ~Service() {
    StopAndRemove();
    if (manager_ != nullptr) ::CloseServiceHandle(manager_);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool Running() const { return running_; }

  DWORD ProcessId() const {
    SERVICE_STATUS_PROCESS status{};
    DWORD size = 0;
    ::QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                           sizeof status, &size);
    return status.dwProcessId;
  }

  // Stops the service, waits for it to stop and removes it; true when all of that was done.
  bool StopAndRemove() {
    if (service_ == nullptr) return false;
    SERVICE_STATUS status{};
    const bool stopped = ::ControlService(service_, SERVICE_CONTROL_STOP, &status) &&
                         WaitForState(service_, SERVICE_STOPPED);
    const bool removed = ::DeleteService(service_) != 0;
    ::CloseServiceHandle(service_);
    service_ = nullptr;
    running_ = false;
    return stopped && removed;
  }

private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
  bool running_ = false;
};

}  // namespace hooked_service
