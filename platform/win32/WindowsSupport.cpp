#include "WindowsSupport.h"

#include <winsock2.h>

namespace win32 {
namespace {

// The UTF-16 of `text` read in `codePage`, or nothing when `flags` ask for valid text and it is
// not.
std::optional<std::wstring> ToUtf16(std::string_view text, UINT codePage, DWORD flags) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

KernelHandle OpenOwnToken(DWORD access) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), access, &token)) return KernelHandle();
  return KernelHandle(token);
}

std::wstring Utf16(std::string_view utf8) {
  return ToUtf16(utf8, CP_UTF8, 0).value_or(std::wstring());
}

std::optional<std::wstring> Utf16IfValid(std::string_view utf8) {
  return ToUtf16(utf8, CP_UTF8, MB_ERR_INVALID_CHARS);
}

std::wstring Utf16OfAnsi(std::string_view text) {
  return ToUtf16(text, CP_ACP, 0).value_or(std::wstring());
}

std::string Utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

int StartWinsock() {
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return started;
}

// One privilege and its attributes: the 16 bytes AdjustTokenPrivileges gets for a state.
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

PrivilegeGuard::PrivilegeGuard(const char* name)
    : token_(OpenOwnToken(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY)) {
  if (!token_.valid()) return;
  TOKEN_PRIVILEGES enable{};
  enable.PrivilegeCount = 1;
  if (!::LookupPrivilegeValueA(nullptr, name, &enable.Privileges[0].Luid)) return;
  enable.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  DWORD length = 0;
  // The call succeeds for a token that does not hold the privilege, and says so only in its
  // last error; nothing was changed then. The previous state lists what it changed: nothing
  // for a privilege that was enabled already, which putting it back leaves so.
  enabled_ = ::AdjustTokenPrivileges(token_.get(), FALSE, &enable, sizeof previous_, &previous_,
                                     &length) &&
             ::GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

PrivilegeGuard::~PrivilegeGuard() {
  if (!enabled_) return;
  TOKEN_PRIVILEGES replaced{};
  DWORD length = 0;
  ::AdjustTokenPrivileges(token_.get(), FALSE, &previous_, sizeof replaced, &replaced, &length);
}

}  // namespace win32
