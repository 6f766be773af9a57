// Building crafted replies for the fake server, and reading a client's fields in one piece.
#pragma once

#include "FakeNtpServer.h"
#include "IdSNTP.h"

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace replies {

using testing_support::Bytes;
using testing_support::Outgoing;
using testing_support::ReceivedRequest;

constexpr std::size_t kOriginate = 24;
constexpr std::size_t kReceive = 32;
constexpr std::size_t kTransmit = 40;

// An 8-byte wire timestamp moved by a number of seconds (2^32 scale, carries into the seconds).
inline Bytes StampPlus(const Bytes& stamp, double seconds) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = value << 8 | stamp[i];
  value += static_cast<std::uint64_t>(static_cast<std::int64_t>(seconds * 4294967296.0));
  Bytes out(8);
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
  return out;
}

inline Bytes Put(Bytes packet, std::size_t at, const Bytes& stamp) {
  std::copy(stamp.begin(), stamp.end(), packet.begin() + static_cast<std::ptrdiff_t>(at));
  return packet;
}

inline Bytes WithByte(Bytes packet, std::size_t at, std::uint8_t value) {
  packet[at] = value;
  return packet;
}

inline Bytes Resized(Bytes packet, std::size_t size, std::uint8_t fill = 0xA5) {
  packet.resize(size, fill);
  return packet;
}

inline Bytes RequestTransmit(const ReceivedRequest& request) {
  return Bytes(request.bytes.begin() + kTransmit, request.bytes.begin() + kTransmit + 8);
}

// The worked example: the server is 10 s ahead of us and each way takes 40 ms. The server takes
// the request 10.040 s after our send time (as our clock reads it), holds it 1 ms, and its reply
// arrives 81 ms after our send, so offset = 10 s and delay = 80 ms.
inline Outgoing WorkedExampleReply(const ReceivedRequest& request) {
  const Bytes t1 = RequestTransmit(request);
  Bytes reply = testing_support::GoodReply(request);
  reply = Put(reply, kReceive, StampPlus(t1, 10.040));
  reply = Put(reply, kTransmit, StampPlus(t1, 10.041));
  return Outgoing{reply, Outgoing::From::Server, std::chrono::milliseconds(81)};
}

// The six time fields of a client, to compare them in one go.
struct Fields {
  double arrival, offset, originate, receive, delay, transmit;
  bool operator==(const Fields&) const = default;
};

inline Fields FieldsOf(const TIdSNTP& c) {
  return {c.ArrivalTime(), c.ClockOffset(), c.OriginateTime(),
          c.ReceiveTime(), c.PathDelay(),   c.TransmitTime()};
}

inline std::ostream& operator<<(std::ostream& os, const Fields& f) {
  return os.precision(17), os << "{arrival " << f.arrival << ", offset " << f.offset
                              << ", originate " << f.originate << ", receive " << f.receive
                              << ", delay " << f.delay << ", transmit " << f.transmit << "}";
}

}  // namespace replies
