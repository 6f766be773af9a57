// How the UDP client reads a host: "localhost" in any case is 127.0.0.1, a dotted quad stands for
// its address, anything else is a name to look up. The same on every platform, and the same for
// every protocol that takes a host.
#pragma once

#include <cstdint>
#include <string>

// Four decimal numbers of 0 to 255 joined by dots, nothing else; leading zeros are decimal.
bool IsDottedQuad(const std::string& host);

// "localhost", in any mix of cases.
bool IsLocalhost(const std::string& host);

// The address of a dotted quad, in host byte order: "127.0.0.1" and "127.000.000.001" give
// 0x7F000001.
std::uint32_t DottedQuadValue(const std::string& ip);

// An address in host byte order in its plain dotted form: 0x7F000001 gives "127.0.0.1".
std::string DottedQuadText(std::uint32_t address);
