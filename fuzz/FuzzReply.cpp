// A datagram of 0 to 100 arbitrary bytes, taken as a reply: the checks and the three timestamp
// decodes must never fault, and their results must follow from the bytes alone.
#include "EarliestTime.h"
#include "IdSNTP.h"
#include "NtpPacket.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// What the checks must say, written out independently of the library.
ReplyRejection Expected(const std::uint8_t* reply, bool verifyStratum) {
  if ((reply[0] & 0xC0) == 0xC0) return ReplyRejection::LeapAlarm;
  bool zero = true;
  for (int i = 40; i < 48; ++i) zero = zero && reply[i] == 0;
  if (zero) return ReplyRejection::ZeroTransmit;
  if (verifyStratum && (reply[1] == 0 || reply[1] > 15)) return ReplyRejection::BadStratum;
  // The transmit seconds as UTC: era 0 (from 1900) with the top bit set, else era 1 (from 2036).
  const std::uint32_t seconds = std::uint32_t{reply[40]} << 24 | std::uint32_t{reply[41]} << 16 |
                                std::uint32_t{reply[42]} << 8 | reply[43];
  const std::int64_t fromEra = (seconds & 0x8000'0000u) != 0 ? 0 : std::int64_t{1} << 32;
  if (fromEra + seconds - 2'208'988'800 < kEarliestUtcSeconds) return ReplyRejection::BeforeBuild;
  return ReplyRejection::None;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 100) return 0;
  // The client reads a datagram below 48 bytes as no reply and looks at nothing in it.
  if (size < kNtpHeaderSize) return 0;
  // Check a copy of exactly the bytes the client would keep, so that reads past them are caught.
  auto* reply = static_cast<std::uint8_t*>(std::malloc(kNtpHeaderSize));
  std::memcpy(reply, data, kNtpHeaderSize);
  const NtpHeader packet(reply, kNtpHeaderSize);

  for (const bool verifyStratum : {true, false}) {
    const ReplyRejection rejection = CheckReply(packet, verifyStratum);
    Require(rejection == Expected(reply, verifyStratum));
    TIdSNTP client;
    client.SetVerifyStratum(verifyStratum);
    Require(client.IsReplyRejected(packet) == (rejection != ReplyRejection::None));
  }

  // Every pair of words decodes to a finite time inside 1968-01-20 .. 2104-02-26 (UTC, moved by
  // the bias, which stays under a day), whole milliseconds.
  const double bias = UtcBiasDays();
  for (const std::size_t offset : {kOriginateOffset, kReceiveOffset, kTransmitOffset}) {
    const double t = ReadStamp(packet, offset);
    Require(std::isfinite(t));
    const double utcSeconds = (t + bias - 2.0) * 86400.0;
    Require(utcSeconds >= 2147483648.0 - 1.0 && utcSeconds < 6442450944.0 + 1.0);
  }
  std::free(reply);
  return 0;
}
