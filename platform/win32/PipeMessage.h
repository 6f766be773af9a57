// One message over a named pipe opened for overlapped use, within a deadline: what the clock
// service and its client both do with each request and answer.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>

// Writes `size` bytes, or reads a message of at most `size` bytes, and waits for it until
// `deadline`. What was moved, or nothing when the operation failed (a longer message read
// among those) or was still pending at the deadline: it is cancelled then, and waited for, so
// that the buffer is free when this returns. The last error tells why: ERROR_MORE_DATA for a
// longer message (the buffer holds its first `size` bytes), ERROR_TIMEOUT at the deadline.
std::optional<DWORD> TransferMessage(HANDLE pipe, bool write, void* bytes, DWORD size,
                                     std::chrono::steady_clock::time_point deadline);

// The milliseconds left until `deadline`, 0 once it has passed.
DWORD MillisecondsLeft(std::chrono::steady_clock::time_point deadline);
