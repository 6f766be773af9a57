#include "PipeSecurity.h"

#include "WindowsSupport.h"

#include <sddl.h>

namespace {

std::optional<std::wstring> SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return std::nullopt;
  const win32::LocalMemory owned(text);
  return std::wstring(text);
}

// The token's user SID, or nothing.
std::optional<std::wstring> UserSidOf(const win32::KernelHandle& token) {
  if (!token.valid()) return std::nullopt;
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return std::nullopt;
  return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

std::wstring AccountName(const std::wstring& sidText) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidW(sidText.c_str(), &sid)) return sidText;
  const win32::LocalMemory owned(sid);
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use{};
  if (!::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
    return sidText;
  return domainSize > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
}

bool IsMember(HANDLE token, const std::wstring& sidText) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidW(sidText.c_str(), &sid)) return false;
  const win32::LocalMemory owned(sid);
  BOOL member = FALSE;
  return ::CheckTokenMembership(token, sid, &member) && member;
}

}  // namespace

std::optional<std::wstring> AccountSid(const wchar_t* name) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  wchar_t domain[256];
  DWORD domainSize = 256;
  SID_NAME_USE use{};
  if (!::LookupAccountNameW(nullptr, name, sid, &sidSize, domain, &domainSize, &use))
    return std::nullopt;
  return SidText(sid);
}

std::optional<std::wstring> ProcessUserSid() { return UserSidOf(win32::OpenOwnToken(TOKEN_QUERY)); }

std::wstring PipeSddl(const std::vector<std::wstring>& callers, const std::wstring& self) {
  // P: protected, nothing inherited. FRFW: read and write the pipe, and set its read mode.
  std::wstring sddl = L"D:P";
  for (const auto& sid : callers) sddl += L"(A;;FRFW;;;" + sid + L")";
  return sddl + L"(A;;FA;;;" + self + L")";
}

std::optional<Caller> IdentifyCaller(HANDLE pipe, const std::vector<std::wstring>& allowedSids) {
  if (!::ImpersonateNamedPipeClient(pipe)) return std::nullopt;
  HANDLE handle = nullptr;
  // Opened as the service, not as the client, whose token may not open its own thread's.
  const bool opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &handle);
  // A thread left acting as its client must not go on: it would set the clock as them.
  if (!::RevertToSelf()) ::ExitProcess(3);
  if (!opened) return std::nullopt;
  const win32::KernelHandle token(handle);
  const auto user = UserSidOf(token);
  if (!user) return std::nullopt;
  Caller caller{AccountName(*user), false};
  for (const auto& sid : allowedSids) caller.allowed = caller.allowed || IsMember(token.get(), sid);
  return caller;
}
