/*
 * Reads a process's capability sets, no-new-privileges flag and seccomp mode from
 * /proc/PID/status, empties the calling process's capability sets, and asks the dynamic loader
 * whether a library is already loaded; the three functions share no state.
 */
#include "ProcessStatus.h"

#include <dlfcn.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace testing_support {

std::optional<ProcessStatus> ReadProcessStatus(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  if (!file) return std::nullopt;
  ProcessStatus status;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    // Keys that are absent keep 0; the masks are read as hexadecimal, the two flags as decimal.
    if (key == "CapInh:") fields >> std::hex >> status.inheritable;
    if (key == "CapPrm:") fields >> std::hex >> status.permitted;
    if (key == "CapEff:") fields >> std::hex >> status.effective;
    if (key == "CapAmb:") fields >> std::hex >> status.ambient;
    if (key == "NoNewPrivs:") fields >> status.noNewPrivs;
    if (key == "Seccomp:") fields >> status.seccomp;
  }
  return status;
}

bool DropAllCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 takes two data structs, which hold the low and high 32 bits of each set; all zero
  // empties every set.
  __user_cap_data_struct none[2] = {};
  return ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0 &&
         ::syscall(SYS_capset, &header, none) == 0;
}

bool LibraryLoaded(const char* soname) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

}  // namespace testing_support
