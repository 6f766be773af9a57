#include "RegularFile.h"

#include "FileDescriptor.h"
#include "FileTrustRule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <initializer_list>

namespace {

// Why a file of this kind is not read: only a regular file has an end that comes at once.
int RefusalFor(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : ENOTSUP;
}

// What judging a file or a folder found: a system error, or how far it is trusted.
struct Verdict {
  int error = 0;
  FileTrust trust = FileTrust::trusted;
  bool Trusted() const { return error == 0 && trust == FileTrust::trusted; }
};

// What the rule needs to know of an open file or folder.
Verdict FactsOf(int fd, FileFacts& facts) {
  struct stat status {};
  struct statfs fileSystem {};
  if (::fstat(fd, &status) != 0 || ::fstatfs(fd, &fileSystem) != 0) return {errno};
  facts = {status.st_uid, status.st_mode, static_cast<long>(fileSystem.f_type)};
  return {};
}

Verdict JudgeFolderAt(const std::string& folder) {
  // O_PATH: a folder the user may pass through but not list is judged as well.
  const FileDescriptor handle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (handle.get() < 0) return {errno};
  FileFacts facts;
  if (const Verdict found = FactsOf(handle.get(), facts); !found.Trusted()) return found;
  return {0, JudgeFolder(facts, ::getuid())};
}

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Where the open file is now, as the kernel names it (a link's target, not the link).
Verdict PathOfOpenFile(int fd, std::string& path) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  if (length < 0) return {errno};
  if (length == static_cast<ssize_t>(sizeof target)) return {ENAMETOOLONG};
  path.assign(target, static_cast<std::size_t>(length));
  return {};
}

// The file itself, the folder it is in, and the folder of the name it was opened by, which is
// another one when that name is a link.
Verdict JudgeOpenFile(int fd, const std::string& name) {
  FileFacts facts;
  if (const Verdict found = FactsOf(fd, facts); !found.Trusted()) return found;
  if (const FileTrust trust = JudgeFile(facts, ::getuid()); trust != FileTrust::trusted)
    return {0, trust};
  std::string opened;
  if (const Verdict found = PathOfOpenFile(fd, opened); !found.Trusted()) return found;
  for (const std::string& folder : {FolderOf(opened), FolderOf(name)})
    if (const Verdict verdict = JudgeFolderAt(folder); !verdict.Trusted()) return verdict;
  return {};
}

FileContents ReadToEnd(int fd, off_t size) {
  FileContents contents;
  // Room for the whole file at once, so that a long list is not copied as it grows.
  contents.bytes.reserve(static_cast<std::size_t>(size));
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return contents;
    if (got < 0) {
      if (errno == EINTR) continue;
      return {{}, errno};
    }
    contents.bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

FileContents ReadTrustedRegularFile(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. The file is held open only
  // while it is judged and read.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return {{}, errno};
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return {{}, errno};
  if (const int refusal = RefusalFor(status.st_mode)) return {{}, refusal};
  if (const Verdict verdict = JudgeOpenFile(file.get(), path); !verdict.Trusted())
    return {{}, verdict.error, verdict.trust};
  return ReadToEnd(file.get(), status.st_size);
}
