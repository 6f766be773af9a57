#include "Exceptions.h"

#include <cstring>

std::string SystemErrorText(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return TrimTrailingSystemText(text);
}
