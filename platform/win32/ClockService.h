// Setting the system clock through the clock service on Windows, vesperon-settime: it runs as
// LOCAL SERVICE, which holds the system-time privilege, and sets the clock for the members of
// one group. One connection to its pipe per change, one request and one answer, in the clock
// helper's wire format (ClockHelperProtocol.h).
#pragma once

#include "ClockHelperProtocol.h"

#include <chrono>
#include <string>

// The pipe the service listens on.
inline constexpr wchar_t kClockServicePipe[] = L"\\\\.\\pipe\\vesperon-settime";

// How long a change may take from the connection to the answer; the service refuses a request
// older than that.
inline constexpr std::chrono::milliseconds kClockServiceLimit =
    std::chrono::duration_cast<std::chrono::milliseconds>(clock_helper::kLongestAge);

// Connects to the pipe, sends the request and reads the answer, within `limit` in all (waiting
// for a free instance of the pipe included). True exactly when the service answered that the
// clock was set; false when there is no service, it may not be asked, or it refuses, hangs,
// breaks the connection or answers garbage. The service may identify the caller, never act as it.
bool AskClockService(const std::wstring& pipe, const clock_helper::Request& request,
                     std::chrono::milliseconds limit = kClockServiceLimit);
