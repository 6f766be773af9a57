/*
 * Makes an application title from an executable path. It takes the file name after the last '/' or
 * '\', cuts it at the first dot, keeps the first UTF-8 character and lower-cases the rest. For
 * example, "C:\Tools\MyApp.Setup.exe" gives "Myapp". WithFullStop ends a message with a full stop
 * unless its last byte is at most '.'.
 */
#include "ApplicationTitle.h"

#include <windows.h>

namespace {

// Lower case by the system's Unicode tables. Bytes that are not UTF-8 stay as they are.
std::string ToLowerUtf8(const std::string& text) {
  if (text.empty()) return text;
  const int size = static_cast<int>(text.size());
  const int wideLength =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  // Invalid UTF-8 makes the size query fail, so the text is returned unchanged.
  if (wideLength <= 0) return text;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), wideLength);
  ::CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string lower(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, lower.data(), length, nullptr,
                        nullptr);
  return lower;
}

std::size_t FirstCharacterLength(const std::string& text) {
  std::size_t length = 1;
  // UTF-8 continuation bytes match 10xxxxxx, so the first character is kept whole, whether it is
  // one byte or several.
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    ++length;
  return length;
}

}  // namespace

// A Windows path separates its folders with '\' as well as '/'.
std::string DeriveApplicationTitle(const std::string& executablePath) {
  const std::size_t slash = executablePath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.empty()) return name;
  const std::size_t first = FirstCharacterLength(name);
  return name.substr(0, first) + ToLowerUtf8(name.substr(first));
}

std::string WithFullStop(const std::string& message) {
  // "Done" becomes "Done.", but "Done!" and "Wait..." are left unchanged.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}
