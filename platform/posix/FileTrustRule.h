// Who controls a file on Linux, judged from what fstat and fstatfs say of it and of its folder,
// with the user given: RegularFile.cpp's rule, apart so that its tests can give it a file system
// that the machine running them cannot mount. For this backend's own sources and their tests.
#pragma once

#include "RegularFile.h"

#include <sys/types.h>

struct FileFacts {
  uid_t owner = 0;
  mode_t mode = 0;
  long fileSystem = 0;  // the file system's type, as fstatfs gives it (f_type)
};

FileTrust JudgeFile(const FileFacts& file, uid_t user);
FileTrust JudgeFolder(const FileFacts& folder, uid_t user);
