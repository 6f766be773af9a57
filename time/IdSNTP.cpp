#include "IdSNTP.h"

#include "Exceptions.h"
#include "SocketErrors.h"

#include <chrono>

namespace {

constexpr int kPlainVersion = 3;
constexpr std::uint16_t kNtpPort = 123;

}  // namespace

TIdSNTP::TIdSNTP() {
  SetPort(kNtpPort);
}

bool TIdSNTP::IsReplyRejected(NtpHeader reply) const {
  return CheckReply(reply, verifyStratum_) != ReplyRejection::None;
}

double TIdSNTP::QueryTime() {
  lastAuthenticated_ = false;
  lastNtsFailure_ = NtsFailure::None;
  lastNtsFailureText_.clear();
  if (IsNtsAddress(Host())) return QueryNts();

  // A late answer to an earlier query must not be taken for the answer to this one.
  DiscardPending();
  const auto request = NtpClientRequest(kPlainVersion, LocalNow());
  SetBufferSize(kNtpHeaderSize);

  // Host is resolved now, after the request time was read: resolution counts as delay.
  const Endpoint server{ResolveAddress(Host()), Port()};
  SendTo(server, request);
  Datagram reply;
  const auto isAnswer = [&](const Datagram& d) {
    if (d.length > static_cast<std::size_t>(BufferSize())) throw EIdSocketError(WSAEMSGSIZE);
    return d.length < kNtpHeaderSize || EchoesRequest(d.bytes, request);
  };
  if (!AwaitReply(server, ReceiveTimeout(), isAnswer, reply)) {
    lastOutcome_ = QueryOutcome::NoReply;
    return 0.0;
  }
  if (reply.length < kNtpHeaderSize) {
    lastOutcome_ = QueryOutcome::ShortReply;
    return 0.0;
  }
  return TakeReply(reply);
}

// The plain checks of a full reply from the server, and its times.
double TIdSNTP::TakeReply(const Datagram& reply) {
  arrivalTime_ = LocalNow();
  const NtpHeader packet(reply.bytes.data(), kNtpHeaderSize);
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
void TIdSNTP::TakeTimes(NtpHeader reply) {
  originateTime_ = ReadStamp(reply, kOriginateOffset);
  receiveTime_ = ReadStamp(reply, kReceiveOffset);
  transmitTime_ = ReadStamp(reply, kTransmitOffset);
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
