#include "RegularFile.h"

#include <windows.h>

namespace {

class FileHandle {
public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }

private:
  HANDLE handle_;
};

int LastError() { return static_cast<int>(::GetLastError()); }

}  // namespace

// A folder cannot be opened as a file at all: Windows says "access denied" of it (5). A device
// or a pipe opens, and is refused as not supported (50) before anything is read from it.
FileContents ReadTrustedRegularFile(const std::string& path) {
  const FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return {{}, LastError()};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return {{}, ERROR_NOT_SUPPORTED};
  FileContents contents;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size)) contents.bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return {{}, LastError()};
    if (got == 0) return contents;
    contents.bytes.append(buffer, got);
  }
}
