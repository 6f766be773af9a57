#include "Exceptions.h"

#include <windows.h>

// errnum is a Win32 error code (GetLastError). The system's message table in the user's language;
// a code without a text there gives an empty string.
std::string SystemErrorText(int errnum) {
  char buffer[256] = {};
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, static_cast<DWORD>(errnum), 0, buffer, sizeof buffer, nullptr);
  return TrimTrailingSystemText(std::string(buffer, length));
}
