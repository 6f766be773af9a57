#include "Exceptions.h"

#include "SocketErrors.h"

#include <cstring>

EIdSocketError::EIdSocketError(int errorNumber)
    : EIdException("Socket Error # " + std::to_string(errorNumber) + "\r\n" +
                   WinsockErrorText(errorNumber)),
      errorNumber_(errorNumber) {}

std::string TrimTrailingSystemText(std::string text) {
  while (!text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last > ' ' && last != '.') break;
    text.pop_back();
  }
  return text;
}

std::string SystemErrorText(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return TrimTrailingSystemText(text);
}
