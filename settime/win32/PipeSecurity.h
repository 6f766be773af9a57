// Who may talk to the clock service: the pipe's access list, and the check of each caller's own
// token after the connection, which does not rely on the access list alone.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// "S-1-5-32-544": Administrators, the accounts that may always ask.
inline constexpr wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
// The local group whose members may ask.
inline constexpr wchar_t kClockGroup[] = L"Vesperon";

// The SID of a local account or group, as text; nothing when the system does not know it.
std::optional<std::wstring> AccountSid(const wchar_t* name);
// The SID of the account this process runs as (LOCAL SERVICE for the installed service).
std::optional<std::wstring> ProcessUserSid();

// The pipe's security descriptor: a protected access list that lets each of `callers` read and
// write the pipe, and `self` (the service's own account) do everything, which creating further
// instances of the pipe needs. Nobody else has any access, and nothing is inherited.
std::wstring PipeSddl(const std::vector<std::wstring>& callers, const std::wstring& self);

// The client at the other end of a connected pipe, as its token tells; read after the first
// message, since a pipe's client cannot be identified before it has written.
struct Caller {
  std::wstring account;  // "DOMAIN\name", or the SID as text when the name cannot be found
  bool allowed = false;  // a member, enabled, of one of the groups asked about
};
std::optional<Caller> IdentifyCaller(HANDLE pipe, const std::vector<std::wstring>& allowedSids);
