#include "SystemText.h"

#include "WindowsSupport.h"

extern const char kFolderSeparators[] = "/\\";

// Lower case by the system's Unicode tables. Bytes that are not UTF-8 stay as they are.
std::string ToLowerUtf8(const std::string& text) {
  std::optional<std::wstring> wide = win32::Utf16IfValid(text);
  if (!wide || wide->empty()) return text;
  ::CharLowerBuffW(wide->data(), static_cast<DWORD>(wide->size()));
  return win32::Utf8(*wide);
}
