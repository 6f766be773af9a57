#include "ServerList.h"

#include "Exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

bool IsLineEnd(char c) { return c == kCR || c == kLF || c == '\0'; }

[[noreturn]] void RaiseOpenError(const std::string& fileName, int errnum) {
  std::error_code ignored;
  const std::string fullPath = std::filesystem::absolute(fileName, ignored).string();
  throw EFOpenError("Cannot open file \"" + fullPath + "\". " + SystemErrorText(errnum));
}

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }

private:
  int fd_;
};

// Why a file of this kind is not read: only a regular file has an end that comes at once.
int RefusalFor(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : ENOTSUP;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] != '\0') {
    const std::size_t start = pos;
    while (pos < text.size() && !IsLineEnd(text[pos])) ++pos;
    lines.emplace_back(text.substr(start, pos - start));
    if (pos < text.size() && text[pos] == kCR) ++pos;
    if (pos < text.size() && text[pos] == kLF) ++pos;
  }
  return lines;
}

std::vector<ServerEntry> PairServerLines(const std::vector<std::string>& lines) {
  std::vector<ServerEntry> entries;
  for (std::size_t i = 0; 2 * i + 1 < lines.size(); ++i)
    entries.push_back({lines[2 * i], lines[2 * i + 1]});
  return entries;
}

std::string ReadServerListFile(const std::string& fileName) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer, and start-up with it. The file
  // is held open only while it is read.
  const FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) RaiseOpenError(fileName, errno);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) RaiseOpenError(fileName, errno);
  // A device such as /dev/zero would be read without end, a FIFO or a socket at a writer's pace.
  if (const int refusal = RefusalFor(status.st_mode)) RaiseOpenError(fileName, refusal);
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
    if (got == 0) return text;
    if (got > 0)
      text.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR)
      RaiseOpenError(fileName, errno);
  }
}

std::string TrimControlChars(std::string_view text) {
  const auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && blankOrControl(text[first])) ++first;
  while (last > first && blankOrControl(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}
