// vesperon-settime.exe: the clock service. Started by the service manager, it runs as LOCAL
// SERVICE, which holds the system-time privilege, and does nothing but serve one pipe
// (PipeServer.h): the clock is set for Administrators and the members of the group Vesperon,
// and for no one else. The window's process asks it when its own token lacks the privilege
// (platform/ClockService.h).
//
//   vesperon-settime.exe                 run as the service (the service manager starts it so)
//   vesperon-settime.exe add-member USER make the local group Vesperon if it is missing, and put
//                                        USER in it (the installer runs this for its user)
#include "PipeSecurity.h"
#include "PipeServer.h"

#include <windows.h>
#include <lm.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr wchar_t kServiceName[] = L"vesperon-settime";

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopRequested = nullptr;

void Report(DWORD state, DWORD exitCode = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exitCode;
  status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 5000;
  ::SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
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
  if (stopRequested == nullptr || !server.Start()) {
    Report(SERVICE_STOPPED, ::GetLastError());
    return;
  }
  Report(SERVICE_RUNNING);
  ::WaitForSingleObject(stopRequested, INFINITE);
  server.Stop();
  Report(SERVICE_STOPPED);
}

int AddMember(const wchar_t* user) {
  LOCALGROUP_INFO_1 group{const_cast<wchar_t*>(kClockGroup),
                          const_cast<wchar_t*>(L"May set the clock through vesperon-settime")};
  NET_API_STATUS made = ::NetLocalGroupAdd(nullptr, 1, reinterpret_cast<BYTE*>(&group), nullptr);
  if (made != NERR_Success && made != NERR_GroupExists && made != ERROR_ALIAS_EXISTS) {
    std::fwprintf(stderr, L"vesperon-settime: cannot make the group %ls (error %lu)\n",
                  kClockGroup, static_cast<unsigned long>(made));
    return 1;
  }
  LOCALGROUP_MEMBERS_INFO_3 member{const_cast<wchar_t*>(user)};
  const NET_API_STATUS added =
      ::NetLocalGroupAddMembers(nullptr, kClockGroup, 3, reinterpret_cast<BYTE*>(&member), 1);
  if (added != NERR_Success && added != ERROR_MEMBER_IN_ALIAS) {
    std::fwprintf(stderr, L"vesperon-settime: cannot add %ls to the group %ls (error %lu)\n", user,
                  kClockGroup, static_cast<unsigned long>(added));
    return 1;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"add-member") == 0) return AddMember(argv[2]);
  if (argc != 1) {
    std::fputs("usage: vesperon-settime.exe [add-member USER]\n", stderr);
    return 2;
  }
  SERVICE_TABLE_ENTRYW services[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain},
                                     {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(services)) {
    std::fputs("vesperon-settime: this is the clock service; the service manager starts it\n",
               stderr);
    return 1;
  }
  return 0;
}
