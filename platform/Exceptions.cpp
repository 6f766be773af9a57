/*
 * Builds the socket error's message from its number and its Winsock text, and strips trailing
 * blanks, controls and full stops from system texts.
 */
#include "Exceptions.h"

#include "SocketErrors.h"

EIdSocketError::EIdSocketError(int errorNumber)
    : EIdException("Socket Error # " + std::to_string(errorNumber) + "\r\n" +
                   WinsockErrorText(errorNumber)),
      errorNumber_(errorNumber) {}

std::string TrimTrailingSystemText(std::string text) {
  while (!text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    // Stops at the first kept byte from the end, so "Done. \n" gives "Done".
    if (last > ' ' && last != '.') break;
    text.pop_back();
  }
  return text;
}
