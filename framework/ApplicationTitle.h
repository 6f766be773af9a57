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
