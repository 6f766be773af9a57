#include "StartFolder.h"

#include "WindowsSupport.h"

namespace {

// The program's folder in a user's roaming settings, named as Windows programs name theirs.
constexpr wchar_t kOwnFolder[] = L"\\Vesperon";

// The variable's value; empty when it is not set.
std::wstring EnvironmentValue(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

// The folder of the running executable, with its last separator (so that a drive's root stays
// the root); empty when the system does not say.
std::wstring ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return {};  // the longest path Windows has
    path.resize(path.size() * 2);
  }
  const std::size_t last = path.find_last_of(L"\\/");
  return last == std::wstring::npos ? std::wstring() : path.substr(0, last + 1);
}

bool HoldsFile(const std::wstring& folder, const std::wstring& name) {
  const DWORD attributes = ::GetFileAttributesW((folder + L"\\" + name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring CurrentFolder() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, folder.data());
  folder.resize(length < size ? length : 0);
  return folder;
}

}  // namespace

// Paths are UTF-16 here: a user's folder may hold any character, whatever the ANSI code page.
std::string EnterListFolder(const std::string& name) {
  const std::wstring appData = EnvironmentValue(L"APPDATA");
  const std::wstring own = appData.empty() ? std::wstring() : appData + kOwnFolder;
  const bool ownHoldsList = !own.empty() && HoldsFile(own, win32::Utf16(name));
  const std::wstring folder = ownHoldsList ? own : ExecutableFolder();
  if (folder.empty() || !::SetCurrentDirectoryW(folder.c_str())) return {};
  return win32::Utf8(CurrentFolder());
}
