// Conversions between NTP timestamps and local date-time values.
//
// The fraction word is scaled by C = 2^32 + 1 in both directions, and decoding keeps whole
// milliseconds only, truncated: peers and stored values rely on exactly these results, so the
// steps below are carried in extended precision in a fixed order.
#include "NtpTimestamp.h"

#include "LocalClock.h"

#include <cmath>

namespace {

constexpr long double kStampScale = 4294967297.0L;           // C, needs 33 bits
constexpr std::int64_t kEraSeconds = std::int64_t{1} << 32;  // one NTP era
constexpr long double kSecondsPerDay = 86400.0L;
constexpr long double kNtpEpochDays = 2.0L;          // 1900-01-01 00:00 as a LocalDateTime
constexpr std::uint32_t kEraZeroBit = 0x8000'0000u;  // set in era 0, clear in era 1

}  // namespace

std::int64_t NtpSecondsSince1900(std::uint32_t seconds) {
  const std::int64_t sinceEra = seconds;
  return (seconds & kEraZeroBit) != 0 ? sinceEra : sinceEra + kEraSeconds;
}

double UtcBiasDays() { return static_cast<double>(UtcBiasMinutes() / 1440.0L); }

void EncodeNtpStamp(double t, std::uint32_t& seconds, std::uint32_t& fraction) {
  const long double b = UtcBiasDays();
  // v: seconds since 1900-01-01 00:00 UTC.
  const double v = static_cast<double>(((b + t) - kNtpEpochDays) * kSecondsPerDay);
  const long double whole = std::trunc(static_cast<long double>(v));
  const long double part = v - whole;  // exact
  // The low 32 bits of the whole seconds: in era 1 that is the count since its start.
  seconds = static_cast<std::uint32_t>(static_cast<std::int64_t>(whole));
  fraction = static_cast<std::uint32_t>(
      static_cast<std::int64_t>(static_cast<double>(part * kStampScale)));
}

double DecodeNtpStamp(std::uint32_t seconds, std::uint32_t fraction) {
  const long double s = NtpSecondsSince1900(seconds);
  const long double ms = std::trunc((fraction / kStampScale) * 1000.0L);
  const long double m = static_cast<double>(ms / 1000.0L);
  const long double b = UtcBiasDays();
  return static_cast<double>(((s + m) / kSecondsPerDay) - b + kNtpEpochDays);
}

std::uint32_t SwapBytes32(std::uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0x0000'FF00u) | ((w << 8) & 0x00FF'0000u) | (w << 24);
}
