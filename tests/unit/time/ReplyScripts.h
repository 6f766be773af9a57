// What a fake server sends for each kind of reply of ReplyCases.h, for the native side of both
// backends' query tests: QueryTimeTest.cpp's server and the wine session's
// (tests/windows/support/NtpPeers.cpp).
#pragma once

#include "EarliestTime.h"
#include "FakeNtpServer.h"
#include "NtpReplies.h"
#include "ReplyCases.h"

#include <chrono>
#include <vector>

namespace replies {

// Wraps a single datagram as the whole answer, sent with a delay of zero milliseconds, from the
// server unless another source is given.
inline std::vector<Outgoing> One(Bytes bytes, Outgoing::From from = Outgoing::From::Server) {
  return {Outgoing{std::move(bytes), from, std::chrono::milliseconds(0)}};
}

// Overwrites both words of the transmit timestamp with zeros, the case the client rejects as
// ZeroTransmit.
inline Bytes ZeroTransmit(const ReceivedRequest& r) {
  return Put(testing_support::GoodReply(r), kTransmit, Bytes(8, 0));
}

// A good reply whose transmit timestamp is `seconds` after the earliest time the clock is set to.
inline Bytes TransmittedAtTheBuildDayPlus(const ReceivedRequest& r, std::int64_t seconds) {
  // Adding 2,208,988,800, the seconds from 1900 to 1970, turns the Unix time into NTP seconds; the
  // cast keeps the low 32 bits, the form of the NTP seconds word.
  const auto ntp = static_cast<std::uint32_t>(kEarliestUtcSeconds + seconds + 2'208'988'800);
  Bytes stamp(8, 0);
  // Writes the seconds word big-endian into the first four bytes and leaves the fraction word
  // zero, so the stamp falls exactly on a whole second.
  for (int i = 0; i < 4; ++i) stamp[i] = static_cast<std::uint8_t>(ntp >> (24 - 8 * i));
  return Put(testing_support::GoodReply(r), kTransmit, stamp);
}

// A reply from the server that carries somebody else's originate timestamp.
inline Bytes WrongOriginate(const ReceivedRequest& r, double offset) {
  const Bytes reply = testing_support::GoodReply(r, offset);
  // The originate field no longer echoes the request's transmit stamp, so the client drops this
  // reply even though it comes from the server's own address and port.
  return Put(reply, kOriginate, StampPlus(RequestTransmit(r), -1.0));
}

}  // namespace replies

namespace reply_cases {

// Maps each kind of reply in the table to the datagrams the server sends, in order; the client
// sees them in that order.
inline std::vector<replies::Outgoing> ReplyTo(Reply reply, const replies::ReceivedRequest& r) {
  using namespace replies;
  using testing_support::GoodReply;
  constexpr Outgoing::From kServer = Outgoing::From::Server;
  constexpr Outgoing::From kOtherAddress = Outgoing::From::OtherAddress;
  constexpr Outgoing::From kOtherPort = Outgoing::From::OtherPort;
  switch (reply) {
    case Reply::Good: return One(GoodReply(r));
    case Reply::Only47Bytes: return One(Resized(GoodReply(r), 47));
    case Reply::EmptyDatagram: return One({});
    case Reply::LeapIndicator3: return One(WithByte(GoodReply(r), 0, 0xDC));
    case Reply::ClientModeFirstByte: return One(WithByte(GoodReply(r), 0, 0x1B));
    case Reply::Stratum0: return One(WithByte(GoodReply(r), 1, 0));
    case Reply::Stratum1: return One(WithByte(GoodReply(r), 1, 1));
    case Reply::Stratum15: return One(WithByte(GoodReply(r), 1, 15));
    case Reply::Stratum16: return One(WithByte(GoodReply(r), 1, 16));
    case Reply::Stratum255: return One(WithByte(GoodReply(r), 1, 255));
    case Reply::ZeroTransmit: return One(ZeroTransmit(r));
    case Reply::ZeroTransmitSecondsOnly:
      // A zero seconds word with a fraction of 1 passes, because only both words zero count as no
      // transmit time.
      return One(Put(GoodReply(r), kTransmit, Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
    case Reply::BeforeTheBuildDay: return One(TransmittedAtTheBuildDayPlus(r, -1));
    case Reply::TheBuildDay: return One(TransmittedAtTheBuildDayPlus(r, 0));
    case Reply::ForgedFromOtherAddressFirst:
      return {{GoodReply(r, 100.0), kOtherAddress}, {GoodReply(r), kServer}};
    case Reply::ForgedFromOtherPortFirst:
      return {{GoodReply(r, 100.0), kOtherPort}, {GoodReply(r), kServer}};
    case Reply::Stranger200BytesFirst:
      // Junk from a stranger, then an oversized copy from another port, then the genuine reply,
      // which must still be taken.
      return {{Bytes(200, 0x1C), kOtherAddress},
              {Resized(GoodReply(r), 200), kOtherPort},
              {GoodReply(r), kServer}};
    case Reply::WrongOriginateFirst:
      return {{WrongOriginate(r, 100.0), kServer}, {GoodReply(r), kServer}};
    case Reply::OnlyForgedFromOtherAddress: return One(GoodReply(r, 100.0), kOtherAddress);
    case Reply::OnlyStranger200Bytes: return One(Resized(GoodReply(r), 200), kOtherPort);
    case Reply::OnlyWrongOriginate: return One(WrongOriginate(r, 100.0));
    case Reply::Silent: return {};
  }
  // Reached only for a value outside the enum; the server then sends nothing.
  return {};
}

inline testing_support::FakeNtpServer::Script ScriptFor(Reply reply) {
  // The kind is captured by value, so the script stays valid after the case it came from is gone.
  return [reply](const replies::ReceivedRequest& r) { return ReplyTo(reply, r); };
}

// A reply of `size` bytes: a good one, padded.
inline testing_support::FakeNtpServer::Script OversizedScript(std::size_t size) {
  return [size](const replies::ReceivedRequest& r) {
    return replies::One(replies::Resized(testing_support::GoodReply(r), size));
  };
}

}  // namespace reply_cases
