// Who controls a file on Windows, judged from its security descriptor (its owner's SID and its
// access list, as text and numbers) with the user's SID given: RegularFile.cpp's rule, apart so
// that its tests can give it owners and access lists that wine neither keeps nor enforces. For
// this backend's own sources and their tests.
#pragma once

#include "RegularFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AccessEntry {
  bool allows = true;        // an allowing entry; a denying one takes nothing away here
  bool inheritOnly = false;  // for what is made inside a folder later, not for the folder itself
  std::uint32_t rights = 0;  // the access mask
  std::wstring trustee;      // the SID it is for, as text ("S-1-5-18"); empty when not known
};

struct SecurityFacts {
  std::wstring owner;  // the owner's SID as text
  // Nothing: the object has no access list at all, and everyone may do anything with it.
  std::optional<std::vector<AccessEntry>> accessList;
  bool keepsAccessLists = true;  // false on a volume without persistent ACLs (FAT)
};

FileTrust JudgeFile(const SecurityFacts& file, const std::wstring& user);
FileTrust JudgeFolder(const SecurityFacts& folder, const std::wstring& user);
