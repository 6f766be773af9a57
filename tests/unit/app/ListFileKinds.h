// Server list "files" that are not plain files: what a user's folder may hold under the list's
// name, and what the program must refuse at once instead of blocking or reading without end.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>

namespace list_files {

// Makes the list's path (in a scratch folder) into one kind of file.
using Maker = void (*)(const std::filesystem::path& list);

inline void Missing(const std::filesystem::path&) {}

inline void Folder(const std::filesystem::path& list) {
  std::filesystem::create_directory(list);
}

// Opening a FIFO for reading waits for a writer; none ever comes.
inline void Fifo(const std::filesystem::path& list) {
  if (::mkfifo(list.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

inline void LinkToDevZero(const std::filesystem::path& list) {
  std::filesystem::create_symlink("/dev/zero", list);
}

inline void LinkToDevUrandom(const std::filesystem::path& list) {
  std::filesystem::create_symlink("/dev/urandom", list);
}

inline void LinkToFolder(const std::filesystem::path& list) {
  std::filesystem::create_directory(list.parent_path() / "folder");
  std::filesystem::create_directory_symlink("folder", list);
}

inline void DanglingLink(const std::filesystem::path& list) {
  std::filesystem::create_symlink("nowhere.ini", list);
}

// A Unix socket's file, as a local service leaves it; nothing listens on it.
inline void UnixSocket(const std::filesystem::path& list) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (list.native().size() >= sizeof address.sun_path) throw std::runtime_error("path too long");
  std::strcpy(address.sun_path, list.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                                       sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("cannot bind a Unix socket");
}

// A list kept elsewhere and linked in: the one kind besides a plain file that is read.
inline void LinkToRegularFile(const std::filesystem::path& list, const std::string& bytes) {
  const std::filesystem::path target = list.parent_path() / "elsewhere.ini";
  std::ofstream(target, std::ios::binary) << bytes;
  std::filesystem::create_symlink(target.filename(), list);
}

// While it lives, a read that blocks or never ends ends the test process (the default action of
// SIGALRM) within seconds, instead of hanging the run or filling the memory.
class Watchdog {
public:
  explicit Watchdog(unsigned seconds = 3) { ::alarm(seconds); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

struct Unreadable {
  const char* name;
  Maker make;
  const char* systemText;  // the system's text in the open error
};

// A FIFO, a device or a socket is refused with "Operation not supported" (ENOTSUP); opening a
// socket's file fails by itself (ENXIO).
inline constexpr Unreadable kUnreadable[] = {
    {"Missing", Missing, "No such file or directory"},
    {"Folder", Folder, "Is a directory"},
    {"Fifo", Fifo, "Operation not supported"},
    {"LinkToDevZero", LinkToDevZero, "Operation not supported"},
    {"LinkToDevUrandom", LinkToDevUrandom, "Operation not supported"},
    {"LinkToFolder", LinkToFolder, "Is a directory"},
    {"DanglingLink", DanglingLink, "No such file or directory"},
    {"UnixSocket", UnixSocket, "No such device or address"},
};

inline void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

}  // namespace list_files
