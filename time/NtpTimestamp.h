// Conversions between NTP timestamps and local date-time values, and the era rule they share.
// Below both the packet (NtpPacket.h) and the client (IdSNTP.h), which hands them on to its
// callers. A LocalDateTime counts days since 1899-12-30 00:00 local time. An NTP timestamp is a
// seconds word and a fraction word; both are in host byte order here.
#pragma once

#include <cstdint>

// The bias in force now, in days, with UTC = local time + bias.
double UtcBiasDays();

// The seconds since 1900-01-01 00:00 UTC that a seconds word stands for: one with its top bit
// clear is read in era 1 (from 2036-02-07 06:28:16 UTC), one with it set in era 0 (from 1900).
std::int64_t NtpSecondsSince1900(std::uint32_t seconds);

// Local time -> NTP timestamp, with the bias in force now. Past 2036-02-07 06:28:16 UTC the
// seconds word counts from that moment (NTP era 1).
void EncodeNtpStamp(double t, std::uint32_t& seconds, std::uint32_t& fraction);

// NTP timestamp -> local time, whole milliseconds, truncated; the seconds word read by the era
// rule above.
double DecodeNtpStamp(std::uint32_t seconds, std::uint32_t fraction);

// Reverses the byte order: how timestamp words pass between host and network order.
std::uint32_t SwapBytes32(std::uint32_t w);
