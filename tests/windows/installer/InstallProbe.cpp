// What the install test asks the installed system, from inside the wine session, one command a
// run, one "name=value" line per fact (UTF-8):
//   service NAME   the service manager's record of NAME (what "sc qc" and "sc query" show:
//                  wine's sc has no qc); exit status 3 when there is no such service
//   shortcut PATH  where a shell link leads: its target, arguments, folder and icon
//   folders        the Start menu's programs folders (the user's and everyone's) and APPDATA
//   ask-service    asks the clock service over its pipe to set the clock to now, as the
//                  program asks it when its token lacks the privilege
// It carries the clock hook, as every Windows test program does.
#include "ClockHook.h"
#include "ClockService.h"
#include "WindowsSupport.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

void Fact(const char* name, const std::string& value) {
  std::printf("%s=%s\n", name, value.c_str());
}
void Fact(const char* name, const wchar_t* value) { Fact(name, win32::Utf8(value ? value : L"")); }
void Fact(const char* name, unsigned long value) { Fact(name, std::to_string(value)); }

struct ServiceHandleCloser {
  void operator()(SC_HANDLE handle) const { ::CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<SC_HANDLE__, ServiceHandleCloser>;

void ServiceConfig(SC_HANDLE service) {
  DWORD size = 0;
  ::QueryServiceConfigW(service, nullptr, 0, &size);
  std::string buffer(size, '\0');
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!::QueryServiceConfigW(service, config, size, &size)) return;
  Fact("type", config->dwServiceType);
  Fact("start", config->dwStartType);
  Fact("binary", config->lpBinaryPathName);
  Fact("account", config->lpServiceStartName);
  Fact("display", config->lpDisplayName);
}

void ServiceDescription(SC_HANDLE service) {
  DWORD size = 0;
  ::QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &size);
  std::string buffer(size, '\0');
  auto* description = reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer.data());
  if (::QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION,
                             reinterpret_cast<BYTE*>(description), size, &size))
    Fact("description", description->lpDescription);
}

void ServiceState(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD size = 0;
  if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &size))
    return;
  Fact("state", status.dwCurrentState);
  Fact("pid", status.dwProcessId);
}

int Service(const char* name) {
  const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return 2;
  const ServiceHandle service(::OpenServiceW(manager.get(), win32::Utf16(name).c_str(),
                                             SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
  if (!service) {
    Fact("error", ::GetLastError());
    return 3;
  }
  ServiceConfig(service.get());
  ServiceDescription(service.get());
  ServiceState(service.get());
  return 0;
}

int Shortcut(const char* path) {
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  int status = 2;
  if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(win32::Utf16(path).c_str(), STGM_READ))) {
    wchar_t text[MAX_PATH] = {};
    int icon = 0;
    link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    Fact("target", text);
    link->GetArguments(text, MAX_PATH);
    Fact("arguments", text);
    link->GetWorkingDirectory(text, MAX_PATH);
    Fact("folder", text);
    link->GetIconLocation(text, MAX_PATH, &icon);
    Fact("icon", text);
    status = 0;
  }
  if (file) file->Release();
  if (link) link->Release();
  ::CoUninitialize();
  return status;
}

void Folder(const char* name, int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (SUCCEEDED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
    Fact(name, path);
}

int Folders() {
  Folder("programs", CSIDL_PROGRAMS);
  Folder("common_programs", CSIDL_COMMON_PROGRAMS);
  Folder("appdata", CSIDL_APPDATA);
  return 0;
}

// Now in UTC, to the 100 ns the system clock keeps.
clock_helper::UtcTime UtcNow() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  const std::int64_t ticks =
      (static_cast<std::int64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
      116'444'736'000'000'000;  // from 1601 to 1970
  return {ticks / 10'000'000, static_cast<std::uint32_t>(ticks % 10'000'000 * 100)};
}

int AskService() {
  const std::int64_t moment = clock_helper::MomentNow();
  Fact("set", AskClockService(kClockServicePipe, {UtcNow(), moment}) ? 1ul : 0ul);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!clock_hook::Install()) return 2;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "service" && argc == 3) return Service(argv[2]);
  if (command == "shortcut" && argc == 3) return Shortcut(argv[2]);
  if (command == "folders" && argc == 2) return Folders();
  if (command == "ask-service" && argc == 2) return AskService();
  std::fputs("usage: vesperon_install_probe service NAME|shortcut PATH|folders|ask-service\n",
             stderr);
  return 2;
}
