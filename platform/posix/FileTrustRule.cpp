#include "FileTrustRule.h"

#include <linux/magic.h>
#include <sys/stat.h>

namespace {

// FAT (vfat, msdos) and exFAT keep no owners nor modes: what stat shows of every file there
// comes from the mount's options, so it says nothing about who made the file. Such a file, and
// such a folder, count as the user's.
bool KeepsOwners(long fileSystem) {
  return fileSystem != MSDOS_SUPER_MAGIC && fileSystem != EXFAT_SUPER_MAGIC;
}

bool OwnedByUserOrSystem(const FileFacts& facts, uid_t user) {
  return facts.owner == user || facts.owner == 0;
}

// Group-writable counts as others: a group's members are not the user.
bool OthersMayWrite(const FileFacts& facts) { return (facts.mode & (S_IWGRP | S_IWOTH)) != 0; }

}  // namespace

FileTrust JudgeFile(const FileFacts& file, uid_t user) {
  if (!KeepsOwners(file.fileSystem)) return FileTrust::trusted;
  if (!OwnedByUserOrSystem(file, user)) return FileTrust::ownedByAnother;
  if (OthersMayWrite(file)) return FileTrust::writableByOthers;
  return FileTrust::trusted;
}

// Whoever may write to a folder may remove or rename the file in it and put a file of their own
// under its name, unless the folder is sticky (as /tmp is): then only the file's owner and the
// folder's may remove it.
FileTrust JudgeFolder(const FileFacts& folder, uid_t user) {
  if (!KeepsOwners(folder.fileSystem)) return FileTrust::trusted;
  if (!OwnedByUserOrSystem(folder, user)) return FileTrust::folderOwnedByAnother;
  const bool sticky = (folder.mode & S_ISVTX) != 0;
  if (OthersMayWrite(folder) && !sticky) return FileTrust::folderWritableByOthers;
  return FileTrust::trusted;
}
