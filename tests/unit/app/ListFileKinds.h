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

inline void Folder(const std::filesystem::path& list) { std::filesystem::create_directory(list); }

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
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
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

// ---- Lists that someone besides the user and the system may control --------------------------
// The tests run as root: the user is root there, and another account is nobody.

inline constexpr uid_t kRoot = 0;
inline constexpr uid_t kNobody = 65534;

struct Ownership {
  uid_t owner;
  mode_t mode;
};

inline void Own(const std::filesystem::path& path, Ownership ownership) {
  if (::chown(path.c_str(), ownership.owner, static_cast<gid_t>(-1)) != 0 ||
      ::chmod(path.c_str(), ownership.mode) != 0)
    throw std::runtime_error("cannot give " + path.string() + " its owner and mode");
}

// A list file and the folder that holds it.
struct Control {
  const char* name;
  Ownership file;
  Ownership folder;
  const char* why;  // the open error's reason when the list is not read
};

inline void PrintTo(const Control& c, std::ostream* os) { *os << c.name; }

inline constexpr char kOwnedByAnother[] = "It belongs to another user";
inline constexpr char kOthersMayWrite[] = "Others may write to it";
inline constexpr char kFolderOwnedByAnother[] =
    "Its folder belongs to another user, who may replace it";
inline constexpr char kOthersMayReplace[] =
    "Others may replace it: its folder is writable by others";

// Another account may decide what the list says: the list is not read. A folder such as /tmp
// (everyone may add, sticky) keeps others from replacing the user's file, but not its owner.
inline constexpr Control kControlledByOthers[] = {
    {"OwnedByAnother", {kNobody, 0644}, {kRoot, 0755}, kOwnedByAnother},
    {"OwnedByAnotherInAFolderLikeTmp", {kNobody, 0644}, {kRoot, 01777}, kOwnedByAnother},
    {"GroupWritable", {kRoot, 0664}, {kRoot, 0755}, kOthersMayWrite},
    {"WorldWritable", {kRoot, 0646}, {kRoot, 0755}, kOthersMayWrite},
    {"InAFolderOfAnother", {kRoot, 0644}, {kNobody, 0755}, kFolderOwnedByAnother},
    {"InAStickyWorldWritableFolderOfAnother",
     {kRoot, 0644},
     {kNobody, 01777},
     kFolderOwnedByAnother},
    {"InAGroupWritableFolder", {kRoot, 0644}, {kRoot, 0775}, kOthersMayReplace},
    {"InAWorldWritableFolder", {kRoot, 0644}, {kRoot, 0777}, kOthersMayReplace},
};

// Only the user and the system control the list: it is read.
inline constexpr Control kControlledByTheUser[] = {
    {"Own", {kRoot, 0644}, {kRoot, 0755}, nullptr},
    {"OwnInAFolderLikeTmp", {kRoot, 0644}, {kRoot, 01777}, nullptr},
    {"OwnInAStickyGroupFolder", {kRoot, 0644}, {kRoot, 01770}, nullptr},
    {"PrivateInAPrivateFolder", {kRoot, 0600}, {kRoot, 0700}, nullptr},
    {"ReadOnlyInAReadOnlyFolder", {kRoot, 0444}, {kRoot, 0555}, nullptr},
};

// The same rule seen by an ordinary user, nobody: the user's own files and the system's are
// read, another account's (daemon's) are not.
inline constexpr uid_t kDaemon = 1;

inline constexpr Control kSeenByNobody[] = {
    {"OwnFile", {kNobody, 0644}, {kRoot, 0755}, nullptr},
    {"SystemFile", {kRoot, 0644}, {kRoot, 0755}, nullptr},
    {"OwnFileInOwnFolder", {kNobody, 0600}, {kNobody, 0700}, nullptr},
    {"FileOfAnother", {kDaemon, 0644}, {kRoot, 0755}, kOwnedByAnother},
    {"RootsFileOfAnotherFolder", {kRoot, 0644}, {kDaemon, 0755}, kFolderOwnedByAnother},
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Where the list's bytes are, as seen from the list's path in a scratch folder.
struct Placement {
  const char* name;
  void (*place)(const std::filesystem::path& list, const Control& c, const std::string& bytes);
};

inline void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

// The file itself, in the folder it is read from.
inline void FileInPlace(const std::filesystem::path& list, const Control& c,
                        const std::string& bytes) {
  WriteFile(list, bytes);
  Own(list, c.file);
  Own(list.parent_path(), c.folder);
}

// A link in the user's folder to the file, kept in a folder elsewhere: the file and that folder
// are judged.
inline void LinkToTheFile(const std::filesystem::path& list, const Control& c,
                          const std::string& bytes) {
  const std::filesystem::path folder = list.parent_path() / "elsewhere";
  std::filesystem::create_directory(folder);
  WriteFile(folder / "list.ini", bytes);
  Own(folder / "list.ini", c.file);
  Own(folder, c.folder);
  std::filesystem::create_symlink(folder / "list.ini", list);
}

// A link to the file, kept in a folder of the user's; the link is in the case's folder, where
// whoever may replace the link chooses the file.
inline void LinkInTheFolder(const std::filesystem::path& list, const Control& c,
                            const std::string& bytes) {
  const std::filesystem::path folder = list.parent_path() / "elsewhere";
  std::filesystem::create_directory(folder);
  WriteFile(folder / "list.ini", bytes);
  Own(folder / "list.ini", c.file);
  std::filesystem::create_symlink(folder / "list.ini", list);
  Own(list.parent_path(), c.folder);
}

inline constexpr Placement kPlacements[] = {
    {"FileInPlace", FileInPlace},
    {"LinkToTheFile", LinkToTheFile},
    {"LinkInTheFolder", LinkInTheFolder},
};

}  // namespace list_files
