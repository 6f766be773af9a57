// The clock service, vesperon-settime: started by the service manager, it runs as LOCAL SERVICE,
// which holds the system-time privilege, and does nothing but serve one pipe (PipeServer.h):
// the clock is set for Administrators and the members of the group Vesperon, and for no one
// else. The window's process asks it when its own token lacks the privilege
// (platform/win32/ClockService.h).
#pragma once

inline constexpr wchar_t kServiceName[] = L"vesperon-settime";

// Serves the pipe as the service until the service manager stops it. False at once when this
// process was not started by the service manager.
bool RunClockService();

// Makes the local group Vesperon when it is missing and puts `user` ("name" or
// "DOMAIN\name") in it; one that is already a member is left so. 0 when done, else 1 with a
// message on the standard error.
int AddClockGroupMember(const wchar_t* user);
