/*
 * Interposes cap_get_proc and cap_set_proc so that each call through them is counted, then
 * forwarded to libcap's own symbols found with dlsym(RTLD_NEXT). SystemTimeRightNow and
 * SetSystemTimeRight go straight to the real functions, so they leave the counts untouched. Those
 * helpers read or write only CAP_SYS_TIME in the permitted and effective sets.
 */
#include "Capabilities.h"

#include <dlfcn.h>
#include <sys/capability.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> getProcCalls{0};
std::atomic<int> setProcCalls{0};

template <typename F>
F Next(const char* name) {
  // RTLD_NEXT skips this object's own definitions; looking the name up normally would find these
  // wrappers and recurse.
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) {
    std::fprintf(stderr, "FATAL: %s not found in libcap\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

using GetProc = cap_t (*)();
using SetProc = int (*)(cap_t);

cap_t RealGetProc() {
  // Looked up once, on first use; a missing symbol aborts the process.
  static const auto real = Next<GetProc>("cap_get_proc");
  return real();
}

int RealSetProc(cap_t caps) {
  static const auto real = Next<SetProc>("cap_set_proc");
  return real(caps);
}

}  // namespace

// The code under test reaches libcap through these two: they count and forward.
extern "C" cap_t cap_get_proc() {
  ++getProcCalls;
  return RealGetProc();
}

extern "C" int cap_set_proc(cap_t caps) {
  ++setProcCalls;
  return RealSetProc(caps);
}

CapabilityCallCount CapabilityCalls() { return {getProcCalls.load(), setProcCalls.load()}; }

SystemTimeRight SystemTimeRightNow() {
  cap_t caps = RealGetProc();
  SystemTimeRight right;
  // When the state cannot be read, both flags are reported cleared.
  if (caps == nullptr) return right;
  cap_flag_value_t value = CAP_CLEAR;
  cap_get_flag(caps, CAP_SYS_TIME, CAP_PERMITTED, &value);
  right.permitted = value == CAP_SET;
  cap_get_flag(caps, CAP_SYS_TIME, CAP_EFFECTIVE, &value);
  right.effective = value == CAP_SET;
  cap_free(caps);
  return right;
}

bool SetSystemTimeRight(SystemTimeRight right) {
  cap_t caps = RealGetProc();
  if (caps == nullptr) return false;
  const cap_value_t systemTime[] = {CAP_SYS_TIME};
  cap_set_flag(caps, CAP_PERMITTED, 1, systemTime, right.permitted ? CAP_SET : CAP_CLEAR);
  cap_set_flag(caps, CAP_EFFECTIVE, 1, systemTime, right.effective ? CAP_SET : CAP_CLEAR);
  // Both flags go to the system in one set call, which reports success only when it returns 0.
  const bool ok = RealSetProc(caps) == 0;
  cap_free(caps);
  return ok;
}
