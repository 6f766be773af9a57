// The helper's capability state: read once, the right to change the time raised into the
// effective set for one call, and put back when the holder is done with it.
#pragma once

class CapabilityState {
public:
  CapabilityState();  // reads the process's capabilities; IsOpen() tells whether that worked
  ~CapabilityState();
  CapabilityState(const CapabilityState&) = delete;
  CapabilityState& operator=(const CapabilityState&) = delete;

  bool IsOpen() const { return saved_ != nullptr; }

  // Raises CAP_SYS_TIME into the effective set. False when the process does not hold it in
  // its permitted set; nothing changed then.
  bool EnableSystemTimePrivilege();

  // Puts back the capability state read at construction. Done by the destructor too, if the
  // privilege was enabled and not yet restored.
  void RestorePrivileges();

private:
  void* saved_ = nullptr;  // cap_t, kept opaque so that callers need no libcap header
  bool raised_ = false;
};

// Leaves the process CAP_SYS_TIME in its permitted set, if it had it there, and nothing else in
// any set: started by root, the helper would otherwise hold every right, all of them in force.
// False when the system refused.
bool KeepOnlyPermittedSystemTime();
