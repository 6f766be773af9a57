/*
 * Builds the client's request header and reads and checks a reply, with every number stored most
 * significant byte first. NtpClientRequest writes the send time into the transmit field.
 * EchoesRequest matches a reply by comparing its originate field byte for byte with those request
 * bytes. CheckReply runs its tests in a fixed order, so the first failure names the rejection.
 * ReadStamp and the before-build check both read seconds words by the era rule of NtpTimestamp.
 */
#include "NtpPacket.h"

#include "EarliestTime.h"
#include "NtpTimestamp.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kClientMode = 3;
constexpr std::uint8_t kLeapAlarm = 3;
constexpr int kMaxStratum = 15;
constexpr std::int64_t kNtpTo1970 = 2'208'988'800;  // seconds from 1900 to 1970

std::uint32_t ReadWord32(const std::uint8_t* at) {
  // Two 16-bit reads are joined here, so the bytes 01 02 03 04 give 0x01020304.
  return std::uint32_t{ReadWord16(at)} << 16 | ReadWord16(at + 2);
}

// The UTC second of a timestamp's seconds word, in the era the stamp decoding reads it in.
std::int64_t UtcSecondsOf(std::uint32_t seconds) {
  // A seconds word with its top bit set is read in era 0, so 2,208,988,800 maps to second 0 of
  // 1970.
  return NtpSecondsSince1900(seconds) - kNtpTo1970;
}

void WriteWord32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

std::uint16_t ReadWord16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

void AppendWord16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

double ReadStamp(NtpHeader packet, std::size_t offset) {
  return DecodeNtpStamp(ReadWord32(&packet[offset]), ReadWord32(&packet[offset + 4]));
}

std::array<std::uint8_t, kNtpHeaderSize> NtpClientRequest(int version, double sendTime) {
  std::array<std::uint8_t, kNtpHeaderSize> request{};
  // Version 3 gives (3 << 3) | 3 = 0x1B, and the leap bits stay zero.
  request[kLiVnModeOffset] = static_cast<std::uint8_t>((version & 7) << 3 | kClientMode);
  std::uint32_t seconds = 0;
  std::uint32_t fraction = 0;
  EncodeNtpStamp(sendTime, seconds, fraction);
  WriteWord32(&request[kTransmitOffset], seconds);
  WriteWord32(&request[kTransmitOffset + 4], fraction);
  return request;
}

bool EchoesRequest(std::span<const std::uint8_t> reply, NtpHeader request) {
  // The stamp bytes are compared raw, so the reply must echo exactly what was sent, with no
  // decoding in between.
  return reply.size() >= kNtpHeaderSize &&
         std::memcmp(&reply[kOriginateOffset], &request[kTransmitOffset], kStampSize) == 0;
}

ReplyRejection CheckReply(NtpHeader reply, bool verifyStratum) {
  if ((reply[kLiVnModeOffset] >> 6) == kLeapAlarm) return ReplyRejection::LeapAlarm;
  const auto transmit = reply.subspan<kTransmitOffset, kStampSize>();
  if (std::all_of(transmit.begin(), transmit.end(), [](std::uint8_t b) { return b == 0; }))
    return ReplyRejection::ZeroTransmit;
  const int stratum = reply[kStratumOffset];
  if (verifyStratum && (stratum == 0 || stratum > kMaxStratum)) return ReplyRejection::BadStratum;
  // Whole UTC seconds of the transmit word are compared; the fraction is ignored.
  if (UtcSecondsOf(ReadWord32(&reply[kTransmitOffset])) < kEarliestUtcSeconds)
    return ReplyRejection::BeforeBuild;
  return ReplyRejection::None;
}
