// Setting the system clock through the clock-setting helper, vesperon-settime. The window's
// process holds no right to change the time; the helper does, for the members of one group, and
// takes one request per run (ClockHelperProtocol.h).
#pragma once

#include "ClockHelperProtocol.h"

#include <chrono>
#include <string>

// How long the helper may take from its start to its end; a request older than that is refused.
inline constexpr std::chrono::milliseconds kClockHelperLimit =
    std::chrono::duration_cast<std::chrono::milliseconds>(clock_helper::kLongestAge);

// The helper's place beside the running program: ../libexec/vesperon/vesperon-settime from the
// folder of its executable file, in an installation and in the build tree alike. Never PATH.
std::string ClockHelperPath();

// Starts the helper at `helper` with an environment of our own, asks it to set the clock to the
// request's time, aged by what elapses until it is set, and waits at most `limit` for its answer
// and its end; a helper still running then is killed and reaped. True exactly when it answered
// that the clock was set and exited with 0; false for a helper that is missing, may not be run,
// dies, hangs, refuses (a change no system log took the line of, clock_helper::kUnrecorded,
// among the refusals) or answers garbage. The reason stays in the helper's audit line.
bool AskClockHelper(const std::string& helper, const clock_helper::Request& request,
                    std::chrono::milliseconds limit = kClockHelperLimit);
