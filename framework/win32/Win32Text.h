// The framework's texts are UTF-8; the system's wide calls take UTF-16.
#pragma once

#include <string>

std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* utf16);
