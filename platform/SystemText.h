// What the system says of text that the framework's rules build on.
#pragma once

#include <string>

// What separates a path's folders ("/", and on Windows "\" as well).
extern const char kFolderSeparators[];

// Lower case by the system's Unicode rules; bytes that are not UTF-8 stay as they are.
std::string ToLowerUtf8(const std::string& text);
