// What every Windows backend (platform/win32, framework/win32, settime/win32) needs of the
// system in the same way, written once: a handle closed when its owner goes, text between the
// programs' UTF-8 and the system's UTF-16, Winsock started for the process, and a privilege of
// the process's token enabled for a while and put back after.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace win32 {

// Owns one handle and closes it with `Close` when it goes. Null and INVALID_HANDLE_VALUE (what
// the system's calls give for "none", depending on the call) are never closed.
template <auto Close>
class OwnedHandle {
public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (valid()) Close(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
  HANDLE handle_ = nullptr;
};

// A kernel object's handle: a file, a pipe's end, an event, a token.
using KernelHandle = OwnedHandle<&::CloseHandle>;
// Memory the system allocated for the caller with LocalAlloc (a SID's text, a descriptor).
using LocalMemory = OwnedHandle<&::LocalFree>;

// The process's own token, opened for `access`; not valid when the system refuses.
KernelHandle OpenOwnToken(DWORD access);

// UTF-8 text in UTF-16, as the system's wide calls take it; bytes that are not UTF-8 become
// U+FFFD.
std::wstring Utf16(std::string_view utf8);
// The same, or nothing when the bytes are not UTF-8.
std::optional<std::wstring> Utf16IfValid(std::string_view utf8);
// Text in the ANSI code page (what the system's *A calls read) in UTF-16.
std::wstring Utf16OfAnsi(std::string_view text);
// UTF-16 text from the system in UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view utf16);

// Winsock 2.2, started at the first call for the whole process and left running until it ends.
// 0 when it runs, else the error its start gave (at every call).
int StartWinsock();

// Enables the privilege `name` (SE_SYSTEMTIME_NAME, say) in the process's token while it lives,
// and puts the privilege's previous state back when it goes: one that was enabled before stays
// enabled. Enabled() is false when the token does not hold the privilege or cannot be opened;
// nothing was changed then.
class PrivilegeGuard {
public:
  explicit PrivilegeGuard(const char* name);
  ~PrivilegeGuard();
  PrivilegeGuard(const PrivilegeGuard&) = delete;
  PrivilegeGuard& operator=(const PrivilegeGuard&) = delete;

  bool Enabled() const { return enabled_; }

private:
  KernelHandle token_;
  TOKEN_PRIVILEGES previous_{};
  bool enabled_ = false;
};

}  // namespace win32
