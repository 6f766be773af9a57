/*
 * Runs one overlapped read or write on a pipe, signalled through its own manual-reset event, and
 * waits on that event for the time left before the deadline. When time runs out, it cancels the
 * operation and waits for it to end before returning.
 */
#include "PipeMessage.h"

DWORD MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  // Rounded up, so that 0.3 ms left waits 1 ms instead of not waiting at all.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

std::optional<DWORD> TransferMessage(HANDLE pipe, bool write, void* bytes, DWORD size,
                                     std::chrono::steady_clock::time_point deadline) {
  OVERLAPPED operation{};
  operation.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (operation.hEvent == nullptr) return std::nullopt;
  DWORD moved = 0;
  const BOOL finished = write ? ::WriteFile(pipe, bytes, size, &moved, &operation)
                              : ::ReadFile(pipe, bytes, size, &moved, &operation);
  std::optional<DWORD> result;
  DWORD why = finished ? ERROR_SUCCESS : ::GetLastError();
  // An operation that finished at once has also signalled the event, so the wait returns straight
  // away.
  if (finished || why == ERROR_IO_PENDING) {
    if (::WaitForSingleObject(operation.hEvent, MillisecondsLeft(deadline)) == WAIT_OBJECT_0) {
      if (::GetOverlappedResult(pipe, &operation, &moved, FALSE)) result = moved;
      else why = ::GetLastError();
    } else {
      ::CancelIoEx(pipe, &operation);
      ::GetOverlappedResult(pipe, &operation, &moved, TRUE);
      why = ERROR_TIMEOUT;
    }
  }
  ::CloseHandle(operation.hEvent);
  // Set after CloseHandle, which may itself change the last error.
  if (!result) ::SetLastError(why);
  return result;
}
