// The test process's CAP_SYS_TIME, read and set directly, and a count of the calls that the code
// under test makes into libcap.
#pragma once

#include <ostream>

struct SystemTimeRight {
  bool permitted = false;
  bool effective = false;
  bool operator==(const SystemTimeRight&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SystemTimeRight& r) {
  return os << "{permitted " << r.permitted << ", effective " << r.effective << "}";
}

// CAP_SYS_TIME of the calling thread now.
SystemTimeRight SystemTimeRightNow();

// Sets CAP_SYS_TIME of the calling thread; false when the system refused.
bool SetSystemTimeRight(SystemTimeRight right);

// Calls of cap_get_proc and cap_set_proc made so far in this process (this test program
// interposes both and forwards them to libcap). The helpers above are not counted.
struct CapabilityCallCount {
  int getProc = 0;
  int setProc = 0;
  bool operator==(const CapabilityCallCount&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const CapabilityCallCount& c) {
  return os << "{cap_get_proc " << c.getProc << ", cap_set_proc " << c.setProc << "}";
}

CapabilityCallCount CapabilityCalls();
