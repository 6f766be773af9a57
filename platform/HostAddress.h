// How the UDP client reads a host: "localhost" in any case is 127.0.0.1, a dotted quad is taken
// as it is written, anything else is a name to look up. The same on every platform.
#pragma once

#include <cstdint>
#include <string>

// Four decimal numbers of 0 to 255 joined by dots, nothing else; leading zeros are decimal.
bool IsDottedQuad(const std::string& host);

// "localhost", in any mix of cases.
bool IsLocalhost(const std::string& host);

// The address of a dotted quad, in host byte order: "127.0.0.1" gives 0x7F000001.
std::uint32_t DottedQuadValue(const std::string& ip);
