/*
 * Wraps libcap so that CAP_SYS_TIME is made effective on a copy of the state read at construction,
 * and that saved state is reapplied afterwards; raised_ makes the destructor reapply it when the
 * holder did not. KeepOnlyPermittedSystemTime instead rebuilds the process state from empty sets.
 */
#include "CapabilityState.h"

#include <sys/capability.h>

namespace {

constexpr cap_value_t kSystemTime[] = {CAP_SYS_TIME};

}  // namespace

CapabilityState::CapabilityState() : saved_(cap_get_proc()) {}

CapabilityState::~CapabilityState() {
  if (raised_) RestorePrivileges();
  if (saved_ != nullptr) cap_free(saved_);
}

bool CapabilityState::EnableSystemTimePrivilege() {
  cap_t raised = cap_dup(static_cast<cap_t>(saved_));
  if (raised == nullptr) return false;
  const bool ok = cap_set_flag(raised, CAP_EFFECTIVE, 1, kSystemTime, CAP_SET) == 0 &&
                  cap_set_proc(raised) == 0;
  cap_free(raised);
  raised_ = ok;
  return ok;
}

void CapabilityState::RestorePrivileges() {
  cap_set_proc(static_cast<cap_t>(saved_));
  raised_ = false;
}

bool KeepOnlyPermittedSystemTime() {
  cap_t current = cap_get_proc();
  if (current == nullptr) return false;
  cap_flag_value_t permitted = CAP_CLEAR;
  // If the flag cannot be read, permitted stays CAP_CLEAR and the state applied below holds
  // nothing.
  cap_get_flag(current, CAP_SYS_TIME, CAP_PERMITTED, &permitted);
  cap_free(current);

  cap_t kept = cap_init();  // every set empty
  if (kept == nullptr) return false;
  const bool ok =
      cap_set_flag(kept, CAP_PERMITTED, 1, kSystemTime, permitted) == 0 && cap_set_proc(kept) == 0;
  cap_free(kept);
  return ok;
}
