#include "RegularFile.h"

#include "FileTrustRule.h"
#include "WindowsSupport.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace {

int LastError() { return static_cast<int>(::GetLastError()); }

// What judging a file or a folder found: a system error, or how far it is trusted.
struct Verdict {
  int error = 0;
  FileTrust trust = FileTrust::trusted;
  bool Trusted() const { return error == 0 && trust == FileTrust::trusted; }
};

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return {};
  const win32::LocalMemory owned(text);
  return text;
}

// The SID of the account this process runs as, as text; empty when the system does not say.
std::wstring UserSid() {
  const win32::KernelHandle token = win32::OpenOwnToken(TOKEN_QUERY);
  if (!token.valid()) return {};
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return {};
  return SidText(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

// An entry of an access list. The object kinds of entries carry their SID elsewhere: they are
// read as entries for an account not known, which the rule counts as another's.
AccessEntry EntryOf(const ACE_HEADER* header) {
  AccessEntry entry;
  entry.allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                 header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
                 header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                 header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
  entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
  // The allowing and denying entries of every kind keep the mask first, after the header.
  const auto* plain = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
  entry.rights = plain->Mask;
  if (header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
      header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
    entry.trustee = SidText(const_cast<DWORD*>(&plain->SidStart));
  return entry;
}

std::vector<AccessEntry> EntriesOf(ACL* list) {
  std::vector<AccessEntry> entries;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* ace = nullptr;
    if (::GetAce(list, i, &ace)) entries.push_back(EntryOf(static_cast<const ACE_HEADER*>(ace)));
  }
  return entries;
}

// A volume without persistent ACLs (FAT) keeps no owners either.
bool KeepsAccessLists(HANDLE object) {
  DWORD flags = 0;
  if (!::GetVolumeInformationByHandleW(object, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
    return true;
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

// The owner and the access list of an open file or folder (opened with READ_CONTROL).
Verdict FactsOf(HANDLE object, SecurityFacts& facts) {
  PSID owner = nullptr;
  ACL* list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  constexpr SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  const DWORD error = ::GetSecurityInfo(object, SE_FILE_OBJECT, wanted, &owner, nullptr, &list,
                                        nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return {static_cast<int>(error)};
  const win32::LocalMemory owned(descriptor);
  facts.owner = SidText(owner);
  facts.accessList.reset();
  if (list != nullptr) facts.accessList = EntriesOf(list);
  facts.keepsAccessLists = KeepsAccessLists(object);
  return {};
}

Verdict JudgeFolderAt(const std::wstring& folder, const std::wstring& user) {
  // Backup semantics: how a folder is opened as a handle at all.
  constexpr DWORD shared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const win32::KernelHandle handle(::CreateFileW(folder.c_str(), READ_CONTROL, shared, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                                 nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return {LastError()};
  SecurityFacts facts;
  if (const Verdict found = FactsOf(handle.get(), facts); !found.Trusted()) return found;
  return {0, JudgeFolder(facts, user)};
}

// The folder part of a path: "." for a bare name, a drive's root with its separator.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return L".";
  const bool verbatim = path.compare(0, 4, L"\\\\?\\") == 0;  // \\?\C:\...
  const bool root =
      separator == 0 || (separator == 2 && path[1] == L':') || (verbatim && separator == 6);
  return path.substr(0, root ? separator + 1 : separator);
}

// Where the open file is now, as the system names it (a link's target, not the link).
Verdict PathOfOpenFile(HANDLE file, std::wstring& path) {
  const DWORD size = ::GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0) return {LastError()};
  path.assign(size, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(file, path.data(), size, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= size) return {LastError()};
  path.resize(length);
  return {};
}

// The file itself, the folder it is in, and the folder of the name it was opened by, which is
// another one when that name is a link.
Verdict JudgeOpenFile(HANDLE file, const std::string& name) {
  const std::wstring user = UserSid();
  SecurityFacts facts;
  if (const Verdict found = FactsOf(file, facts); !found.Trusted()) return found;
  if (const FileTrust trust = JudgeFile(facts, user); trust != FileTrust::trusted)
    return {0, trust};
  std::wstring opened;
  if (const Verdict found = PathOfOpenFile(file, opened); !found.Trusted()) return found;
  for (const std::wstring& folder : {FolderOf(opened), FolderOf(win32::Utf16OfAnsi(name))})
    if (const Verdict verdict = JudgeFolderAt(folder, user); !verdict.Trusted()) return verdict;
  return {};
}

FileContents ReadToEnd(HANDLE file) {
  FileContents contents;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file, &size)) contents.bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return {{}, LastError()};
    if (got == 0) return contents;
    contents.bytes.append(buffer, got);
  }
}

}  // namespace

// A folder cannot be opened as a file at all: Windows says "access denied" of it (5). A device
// or a pipe opens, and is refused as not supported (50) before anything is read from it.
// GENERIC_READ holds READ_CONTROL, which reading the owner and the access list needs.
FileContents ReadTrustedRegularFile(const std::string& path) {
  const win32::KernelHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return {{}, LastError()};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return {{}, ERROR_NOT_SUPPORTED};
  if (const Verdict verdict = JudgeOpenFile(file.get(), path); !verdict.Trusted())
    return {{}, verdict.error, verdict.trust};
  return ReadToEnd(file.get());
}
