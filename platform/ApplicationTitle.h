// The application's title, and the full stop of its messages: text rules that hold on every
// platform.
#pragma once

#include <string>

// The title of an executable path: the file name after the last folder separator, cut before its
// first '.', every character after the first in lower case. "/opt/MyApp.Test.bin" gives "Myapp".
// UTF-8.
std::string DeriveApplicationTitle(const std::string& executablePath);

// The message with "." appended when its last character comes after "." in code order.
std::string WithFullStop(const std::string& message);

// What each platform gives the rules above: what separates a path's folders there ("/", and on
// Windows "\" as well), and lower case by the system's Unicode rules (bytes that are not UTF-8
// stay as they are).
extern const char kFolderSeparators[];
std::string ToLowerUtf8(const std::string& text);
