// Reading a whole file that is a regular file, and only when nobody but its user and the system
// controls what it says.
#pragma once

#include <string>

// Whether someone other than the user and the system can decide what a file says: by owning it,
// by writing to it, or by putting another file in its place. "The system" is root on Linux;
// SYSTEM, Administrators and TrustedInstaller on Windows.
enum class FileTrust {
  trusted,
  ownedByAnother,          // the file's owner is another account
  writableByOthers,        // another account may write to it (or, on Windows, delete it)
  folderOwnedByAnother,    // its folder's owner is another account, who may replace it
  folderWritableByOthers,  // others may replace it: its folder lets them remove what it holds
};

struct FileContents {
  std::string bytes;
  int error = 0;  // the platform's error code when the file was not read, else 0
  FileTrust trust = FileTrust::trusted;  // when not trusted, nothing was read
};

// The whole of a regular file, or of a link to one, as bytes, when the file is trusted. Anything
// else fails at once: a folder as the platform says of it, a FIFO, a device or a socket's file
// as "not supported" (a device such as /dev/zero would be read without end, a FIFO at a writer's
// pace, and opening it could wait for one), and a file that cannot be opened with the error of
// its opening.
//
// Trust is judged on the file opened, so that nothing can be swapped in between the judgement
// and the read: its owner is the user or the system and no one else may write to it; the folder
// that holds it, and the one that holds the name given (another when the name is a link), are
// owned by the user or the system, and others may not remove what they hold (a folder such as
// /tmp, where anyone may add a file but only its owner may remove it, is fine). A link is judged by
// the file it names. A file system that keeps no owners (FAT, exFAT) counts as the user's.
FileContents ReadTrustedRegularFile(const std::string& path);
