/*
 * Runs the program as a Windows service. RunClockService hands ServiceMain to the service
 * manager's dispatcher. ServiceMain registers Control, starts the PipeServer and blocks on the
 * stopRequested event, which Control sets on stop or shutdown; then the server is stopped and the
 * stopped state is reported. statusHandle and stopRequested are shared by both callbacks.
 * AddClockGroupMember is separate and serves the installer's verb.
 */
#include "Service.h"

#include "PipeSecurity.h"
#include "PipeServer.h"

#include <windows.h>
#include <lm.h>

#include <cstdio>

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopRequested = nullptr;

void Report(DWORD state, DWORD exitCode = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // Stop and shutdown are offered only while running, so a pending state never receives them.
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exitCode;
  // Pending states promise progress within 5000 ms; settled states need no hint.
  status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 5000;
  ::SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  // Other controls are answered NO_ERROR without changing anything.
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING);
    ::SetEvent(stopRequested);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  statusHandle = ::RegisterServiceCtrlHandlerExW(kServiceName, Control, nullptr);
  if (statusHandle == nullptr) return;
  Report(SERVICE_START_PENDING);
  stopRequested = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  PipeServer server(InstalledServiceSettings());
  // When CreateEventW failed, the short-circuit skips Start, and the exit code is that call's last
  // error.
  if (stopRequested == nullptr || !server.Start()) {
    Report(SERVICE_STOPPED, ::GetLastError());
    return;
  }
  Report(SERVICE_RUNNING);
  ::WaitForSingleObject(stopRequested, INFINITE);
  // The pipe's threads are waited for before STOPPED is reported, since the process may end right
  // after.
  server.Stop();
  Report(SERVICE_STOPPED);
}

}  // namespace

int AddClockGroupMember(const wchar_t* user) {
  LOCALGROUP_INFO_1 group{const_cast<wchar_t*>(kClockGroup),
                          const_cast<wchar_t*>(L"May set the clock through vesperon-settime")};
  NET_API_STATUS made = ::NetLocalGroupAdd(nullptr, 1, reinterpret_cast<BYTE*>(&group), nullptr);
  // A group that already exists counts as success, so the verb can be run again.
  if (made != NERR_Success && made != NERR_GroupExists && made != ERROR_ALIAS_EXISTS) {
    std::fwprintf(stderr, L"vesperon-settime: cannot make the group %ls (error %lu)\n", kClockGroup,
                  static_cast<unsigned long>(made));
    return 1;
  }
  LOCALGROUP_MEMBERS_INFO_3 member{const_cast<wchar_t*>(user)};
  const NET_API_STATUS added =
      ::NetLocalGroupAddMembers(nullptr, kClockGroup, 3, reinterpret_cast<BYTE*>(&member), 1);
  // A user who is already a member counts as success too.
  if (added != NERR_Success && added != ERROR_MEMBER_IN_ALIAS) {
    std::fwprintf(stderr, L"vesperon-settime: cannot add %ls to the group %ls (error %lu)\n", user,
                  kClockGroup, static_cast<unsigned long>(added));
    return 1;
  }
  return 0;
}

bool RunClockService() {
  SERVICE_TABLE_ENTRYW services[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain},
                                     {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(services) != 0;
}
