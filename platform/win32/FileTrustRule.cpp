#include "FileTrustRule.h"

#include <windows.h>

#include <algorithm>

namespace {

// The system's accounts: SYSTEM, Administrators and TrustedInstaller.
constexpr wchar_t kSystemSid[] = L"S-1-5-18";
constexpr wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
constexpr wchar_t kTrustedInstallerSid[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// "OWNER RIGHTS": what the owner may do, whoever that is; the owner is judged on its own.
constexpr wchar_t kOwnerRightsSid[] = L"S-1-3-4";

// What lets an account change what a file says: writing to it, deleting or renaming it (and so
// putting another file under its name), or changing who may do so.
constexpr std::uint32_t kChangesTheFile = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                          WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// What lets an account replace a file in a folder: deleting what the folder holds, or changing
// who may do so. Adding files alone is not enough (the name is taken), which is what the root
// of a system drive gives every account, as a sticky /tmp does on Linux.
constexpr std::uint32_t kReplacesInTheFolder =
    FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

bool IsUserOrSystem(const std::wstring& sid, const std::wstring& user) {
  return (!user.empty() && sid == user) || sid == kSystemSid || sid == kAdministratorsSid ||
         sid == kTrustedInstallerSid;
}

// A denying entry is passed over: whether it covers an allowing one depends on the list's order
// and on who is in which group, and judging without it is the stricter judgement.
bool OthersMay(const SecurityFacts& facts, std::uint32_t rights, const std::wstring& user) {
  if (!facts.accessList) return true;
  return std::any_of(
      facts.accessList->begin(), facts.accessList->end(), [&](const AccessEntry& entry) {
        return entry.allows && !entry.inheritOnly && (entry.rights & rights) != 0 &&
               !IsUserOrSystem(entry.trustee, user) && entry.trustee != kOwnerRightsSid;
      });
}

}  // namespace

FileTrust JudgeFile(const SecurityFacts& file, const std::wstring& user) {
  if (!file.keepsAccessLists) return FileTrust::trusted;
  if (!IsUserOrSystem(file.owner, user)) return FileTrust::ownedByAnother;
  if (OthersMay(file, kChangesTheFile, user)) return FileTrust::writableByOthers;
  return FileTrust::trusted;
}

FileTrust JudgeFolder(const SecurityFacts& folder, const std::wstring& user) {
  if (!folder.keepsAccessLists) return FileTrust::trusted;
  if (!IsUserOrSystem(folder.owner, user)) return FileTrust::folderOwnedByAnother;
  if (OthersMay(folder, kReplacesInTheFolder, user)) return FileTrust::folderWritableByOthers;
  return FileTrust::trusted;
}
