// A process's state as /proc/PID/status tells it: its capability sets and its confinement; and
// which libraries this process has loaded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace testing_support {

struct ProcessStatus {
  std::uint64_t inheritable = 0;  // CapInh
  std::uint64_t permitted = 0;    // CapPrm
  std::uint64_t effective = 0;    // CapEff
  std::uint64_t ambient = 0;      // CapAmb
  int noNewPrivs = 0;             // NoNewPrivs
  int seccomp = 0;                // Seccomp: 2 is a filter in force
};

// Nothing when the process is gone.
std::optional<ProcessStatus> ReadProcessStatus(pid_t pid);

// The mask of one capability in the sets above.
constexpr std::uint64_t CapabilityBit(int capability) { return std::uint64_t{1} << capability; }

// Empties every capability set of the calling process (inheritable, permitted, effective,
// ambient). A root process gets them all back at its next exec, so the children it starts are
// unaffected; false when the system refused.
bool DropAllCapabilities();

// True when the library of that run-time name is loaded in this process; the probe neither
// loads it nor keeps it.
bool LibraryLoaded(const char* soname);

}  // namespace testing_support
