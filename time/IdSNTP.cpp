#include "IdSNTP.h"

#include "Exceptions.h"
#include "SocketErrors.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace {

// Byte offsets in the packet.
constexpr std::size_t kLiVnModeOffset = 0;
constexpr std::size_t kStratumOffset = 1;
constexpr std::size_t kOriginateOffset = 24;
constexpr std::size_t kReceiveOffset = 32;
constexpr std::size_t kTransmitOffset = 40;
constexpr std::size_t kStampSize = 8;

constexpr std::uint8_t kClientRequest = 0x1B;  // leap 0, version 3, mode 3 (client)
constexpr std::uint8_t kLeapAlarm = 3;
constexpr int kMaxStratum = 15;
constexpr std::uint16_t kNtpPort = 123;

void PutWord(std::uint8_t* at, std::uint32_t hostWord) {
  const std::uint32_t wire = SwapBytes32(hostWord);  // most significant byte first
  std::memcpy(at, &wire, sizeof wire);
}

std::uint32_t GetWord(const std::uint8_t* at) {
  std::uint32_t wire;
  std::memcpy(&wire, at, sizeof wire);
  return SwapBytes32(wire);
}

double DecodeStampAt(NtpPacket packet, std::size_t offset) {
  return DecodeNtpStamp(GetWord(&packet[offset]), GetWord(&packet[offset + 4]));
}

// The reply echoes our transmit timestamp as its originate timestamp; anything else was not
// sent in answer to this request.
bool EchoesRequest(const Datagram& reply, const std::uint8_t* request) {
  return std::memcmp(&reply.bytes[kOriginateOffset], &request[kTransmitOffset], kStampSize) == 0;
}

}  // namespace

ReplyRejection CheckReply(NtpPacket reply, bool verifyStratum) {
  if ((reply[kLiVnModeOffset] >> 6) == kLeapAlarm) return ReplyRejection::LeapAlarm;
  const auto transmit = reply.subspan<kTransmitOffset, kStampSize>();
  if (std::all_of(transmit.begin(), transmit.end(), [](std::uint8_t b) { return b == 0; }))
    return ReplyRejection::ZeroTransmit;
  const int stratum = reply[kStratumOffset];
  if (verifyStratum && (stratum == 0 || stratum > kMaxStratum)) return ReplyRejection::BadStratum;
  return ReplyRejection::None;
}

TIdSNTP::TIdSNTP() {
  SetPort(kNtpPort);
}

bool TIdSNTP::IsReplyRejected(NtpPacket reply) const {
  return CheckReply(reply, verifyStratum_) != ReplyRejection::None;
}

double TIdSNTP::QueryTime() {
  lastAuthenticated_ = false;
  lastNtsFailure_ = NtsFailure::None;
  lastNtsFailureText_.clear();
  if (IsNtsAddress(Host())) return QueryNts();

  std::array<std::uint8_t, kNtpPacketSize> request{};
  request[kLiVnModeOffset] = kClientRequest;
  // A late answer to an earlier query must not be taken for the answer to this one.
  DiscardPending();

  std::uint32_t seconds = 0;
  std::uint32_t fraction = 0;
  EncodeNtpStamp(LocalNow(), seconds, fraction);
  PutWord(&request[kTransmitOffset], seconds);
  PutWord(&request[kTransmitOffset + 4], fraction);
  SetBufferSize(kNtpPacketSize);

  // Host is resolved now, after the request time was read: resolution counts as delay.
  const Endpoint server{ResolveAddress(Host()), Port()};
  SendTo(server, request);
  Datagram reply;
  const auto isAnswer = [&](const Datagram& d) {
    if (d.length > static_cast<std::size_t>(BufferSize())) throw EIdSocketError(WSAEMSGSIZE);
    return d.length < kNtpPacketSize || EchoesRequest(d, request.data());
  };
  if (!AwaitReply(server, ReceiveTimeout(), isAnswer, reply)) {
    lastOutcome_ = QueryOutcome::NoReply;
    return 0.0;
  }
  if (reply.length < kNtpPacketSize) {
    lastOutcome_ = QueryOutcome::ShortReply;
    return 0.0;
  }
  return TakeReply(reply);
}

// The plain checks of a full reply from the server, and its times.
double TIdSNTP::TakeReply(const Datagram& reply) {
  arrivalTime_ = LocalNow();
  const NtpPacket packet(reply.bytes.data(), kNtpPacketSize);
  TakeTimes(packet);
  lastStratum_ = packet[kStratumOffset];
  lastRejection_ = CheckReply(packet, verifyStratum_);
  if (lastRejection_ != ReplyRejection::None) {
    lastOutcome_ = QueryOutcome::Rejected;
    return 0.0;
  }
  lastOutcome_ = QueryOutcome::Accepted;
  return transmitTime_;
}

// Waits for the server's answer. Datagrams from any other address or port, and those isAnswer
// refuses, are dropped and the wait goes on for what is left of limitMs.
bool TIdSNTP::AwaitReply(const Endpoint& server, int limitMs, const ReplyFilter& isAnswer,
                         Datagram& reply) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
  int waitMs = limitMs < 0 ? kWaitForever : limitMs;
  for (;;) {
    if (!ReceiveDatagram(reply, waitMs)) return false;
    if (reply.from == server && isAnswer(reply)) return true;
    if (waitMs != kWaitForever) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      waitMs = static_cast<int>(left.count());
    }
  }
}

//   T1 = originate (our send time, echoed)   T2 = receive (server took the request)
//   T3 = transmit (server sent the reply)    T4 = arrival (we took the reply)
//   offset = ((T2 - T1) + (T3 - T4)) / 2     positive: the server is ahead of us
//   delay  = (T4 - T1) - (T3 - T2)           the round trip without the server's holding time
void TIdSNTP::TakeTimes(NtpPacket reply) {
  originateTime_ = DecodeStampAt(reply, kOriginateOffset);
  receiveTime_ = DecodeStampAt(reply, kReceiveOffset);
  transmitTime_ = DecodeStampAt(reply, kTransmitOffset);
  const long double t1 = originateTime_, t2 = receiveTime_, t3 = transmitTime_, t4 = arrivalTime_;
  pathDelay_ = static_cast<double>((t4 - t1) - (t3 - t2));
  clockOffset_ = static_cast<double>(((t2 - t1) + (t3 - t4)) / 2);
}

bool TIdSNTP::SyncClock() {
  if (QueryTime() == 0.0) return false;
  // The local time at which the reply arrived, moved by the offset, less the server's holding
  // time: T1 + offset + delay.
  const long double corrected =
      static_cast<long double>(originateTime_) + clockOffset_ + pathDelay_;
  return SetLocalClock(static_cast<double>(corrected));
}
