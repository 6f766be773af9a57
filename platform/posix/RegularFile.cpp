#include "RegularFile.h"

#include "FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Why a file of this kind is not read: only a regular file has an end that comes at once.
int RefusalFor(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : ENOTSUP;
}

}  // namespace

FileContents ReadRegularFile(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. The file is held open only
  // while it is read.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return {{}, errno};
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return {{}, errno};
  if (const int refusal = RefusalFor(status.st_mode)) return {{}, refusal};
  FileContents contents;
  // Room for the whole file at once, so that a long list is not copied as it grows.
  contents.bytes.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) return contents;
    if (got < 0) {
      if (errno == EINTR) continue;
      return {{}, errno};
    }
    contents.bytes.append(buffer, static_cast<std::size_t>(got));
  }
}
