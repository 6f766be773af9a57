// The NTP packet as this client writes and reads it (RFC 5905 section 7.3): the 48-byte header
// and its fields, numbers most significant byte first, the client's request, and the checks a
// reply must pass. A time-security packet is the same header followed by extension fields
// (NtsExtensionFields.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// ---- The header -------------------------------------------------------------------------------
// All of a plain packet; a time-security packet carries its extension fields after it.
inline constexpr std::size_t kNtpHeaderSize = 48;
using NtpHeader = std::span<const std::uint8_t, kNtpHeaderSize>;

// Byte offsets of the fields read or written here.
inline constexpr std::size_t kLiVnModeOffset = 0;  // leap (2 bits), version (3), mode (3)
inline constexpr std::size_t kStratumOffset = 1;
inline constexpr std::size_t kReferenceIdOffset = 12;  // a kiss code when the stratum is 0
inline constexpr std::size_t kOriginateOffset = 24;
inline constexpr std::size_t kReceiveOffset = 32;
inline constexpr std::size_t kTransmitOffset = 40;
inline constexpr std::size_t kStampSize = 8;  // a seconds word, then a fraction word

// ---- Numbers, most significant byte first -----------------------------------------------------
// As every number of NTP travels, and those of the time-security fields and records too.
// The 16-bit word in the two bytes at `at`.
std::uint16_t ReadWord16(const std::uint8_t* at);
// Appends the two bytes of value.
void AppendWord16(std::vector<std::uint8_t>& out, std::uint16_t value);

// The timestamp at offset as a local time (DecodeNtpStamp: whole milliseconds, truncated).
double ReadStamp(NtpHeader packet, std::size_t offset);

// ---- The request ------------------------------------------------------------------------------
// A client request: leap 0, the version (3 for a plain query, 4 for a time-security one),
// mode 3, and every field zero but the transmit timestamp, which is sendTime (local time).
std::array<std::uint8_t, kNtpHeaderSize> NtpClientRequest(int version, double sendTime);

// True when reply is at least a header long and its originate timestamp is the request's
// transmit timestamp, as every answer to that request echoes it; anything else was not sent in
// answer to this request.
bool EchoesRequest(std::span<const std::uint8_t> reply, NtpHeader request);

// ---- The checks of a reply --------------------------------------------------------------------
// Why a reply of full length was not used.
enum class ReplyRejection {
  None,
  LeapAlarm,     // leap indicator 3: the server's clock is not synchronized
  ZeroTransmit,  // the transmit timestamp is all zero
  BadStratum,    // stratum 0 (unspecified, or a kiss code) or above 15
  BeforeBuild,   // the transmit time is before the program was built (EarliestTime.h)
};

// The checks of a reply, in order; the first one that fails names the rejection.
ReplyRejection CheckReply(NtpHeader reply, bool verifyStratum);
