#include "ApplicationTitle.h"

#include "SystemText.h"

namespace {

// The length of the UTF-8 character that starts at text[0].
std::size_t FirstCharacterLength(const std::string& text) {
  std::size_t length = 1;
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    ++length;
  return length;
}

}  // namespace

std::string DeriveApplicationTitle(const std::string& executablePath) {
  const std::size_t slash = executablePath.find_last_of(kFolderSeparators);
  std::string name = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.empty()) return name;
  const std::size_t first = FirstCharacterLength(name);
  return name.substr(0, first) + ToLowerUtf8(name.substr(first));
}

// In UTF-8 the last byte of a character above '.' is itself above '.', and that of one below is
// the character itself.
std::string WithFullStop(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}
