/*
 * Recognizes and converts the host forms that the UDP client resolves without the system resolver.
 * IsDottedQuad checks strictly. DottedQuadValue depends on that check having passed, because it
 * skips whatever follows each number.
 */
#include "HostAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>

bool IsDottedQuad(const std::string& host) {
  int parts = 0;
  const char* p = host.data();
  const char* end = p + host.size();
  while (parts < 4) {
    const char* digits = p;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (p == digits) return false;
    unsigned value = 0;
    // In base 10, leading zeros are read as decimal. A run of digits too long for unsigned reports
    // an error and fails, just as a value above 255 does.
    auto [stop, ec] = std::from_chars(digits, p, value);
    if (ec != std::errc{} || stop != p || value > 255) return false;
    ++parts;
    if (parts < 4) {
      if (p == end || *p != '.') return false;
      ++p;
    }
  }
  // Text after the fourth number, such as the final dot of "1.2.3.4.", is refused.
  return p == end;
}

bool IsLocalhost(const std::string& host) {
  static constexpr char kName[] = "localhost";
  return host.size() == sizeof kName - 1 &&
         std::equal(host.begin(), host.end(), kName, [](char a, char b) {
           // Only the host's byte is lowered, since kName is already lower case.
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

std::uint32_t DottedQuadValue(const std::string& ip) {
  std::uint32_t value = 0;
  const char* p = ip.data();
  const char* end = ip.data() + ip.size();
  for (int i = 0; i < 4; ++i) {
    unsigned part = 0;
    p = std::from_chars(p, end, part).ptr;
    value = value << 8 | (part & 0xFF);
    if (p < end) ++p;  // the dot
  }
  return value;
}

std::string DottedQuadText(std::uint32_t address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty()) text += '.';
    text += std::to_string(address >> shift & 0xFF);
  }
  return text;
}
