// The helper's first steps, before it reads anything of its caller's: whatever the caller left
// in the process (variables, open files) is dropped, and the system calls it may make are cut
// down to the few it needs.
#pragma once

// Empties the environment.
void ClearEnvironment();

// Closes every descriptor above standard error. False when that could not be done.
bool CloseDescriptorsAbove2();

// PR_SET_NO_NEW_PRIVS: nothing this process runs can gain a right. False when refused.
bool ForbidNewPrivileges();

// A seccomp allow-list of the system calls the rest of the run makes: reading the request,
// the capability calls, reading and setting CLOCK_REALTIME, the system log's socket (sending,
// waiting, its unread bytes), writing the answer and exiting. Any other call kills the process.
// False when it could not be installed.
bool AllowOnlyTheHelpersSystemCalls();
