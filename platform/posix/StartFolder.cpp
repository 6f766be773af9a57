#include "StartFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

// The program's folder among the user's settings, as the desktop entry's launcher finds it
// (app/vesperon-launch.in): XDG_CONFIG_HOME when it is set, else ~/.config.
std::string OwnFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] != '\0') return std::string(config) + "/vesperon";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/vesperon";
  return {};
}

// share/vesperon beside the running executable's folder, as an installation lays them out
// (bin/ and share/ under one prefix); empty when the system does not say where it runs from.
std::string InstalledFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string executable(path, static_cast<std::size_t>(length));
  return executable.substr(0, executable.rfind('/')) + "/../share/vesperon";
}

bool HoldsFile(const std::string& folder, const std::string& name) {
  struct stat status {};
  return ::stat((folder + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string CurrentFolder() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string();
}

}  // namespace

std::string EnterListFolder(const std::string& name) {
  const std::string own = OwnFolder();
  const std::string folder = !own.empty() && HoldsFile(own, name) ? own : InstalledFolder();
  if (folder.empty() || ::chdir(folder.c_str()) != 0) return {};
  return CurrentFolder();
}
