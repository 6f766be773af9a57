#include "SystemText.h"

#include <windows.h>

extern const char kFolderSeparators[] = "/\\";

// Lower case by the system's Unicode tables. Bytes that are not UTF-8 stay as they are.
std::string ToLowerUtf8(const std::string& text) {
  if (text.empty()) return text;
  const int size = static_cast<int>(text.size());
  const int wideLength =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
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
