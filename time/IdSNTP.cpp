#include "IdSNTP.h"

#include "Exceptions.h"
#include "Exchange.h"
#include "SocketErrors.h"

#include <chrono>

namespace {

constexpr int kPlainVersion = 3;
constexpr std::uint16_t kNtpPort = 123;

// The end of the wait for a plain reply, limitMs from now; a negative limit has none.
TIdUDPClient::Deadline PlainDeadline(int limitMs) {
  if (limitMs < 0) return TIdUDPClient::Deadline::max();
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
}

}  // namespace

TIdSNTP::TIdSNTP() { SetPort(kNtpPort); }

bool TIdSNTP::IsReplyRejected(NtpHeader reply) const {
  return CheckReply(reply, verifyStratum_) != ReplyRejection::None;
}

double TIdSNTP::QueryTime() {
  lastAuthenticated_ = false;
  lastNtsFailure_ = NtsFailure::None;
  lastNtsFailureText_.clear();
  lastCertificateValidity_.reset();
  return IsNtsAddress(Host()) ? QueryNts() : QueryPlain();
}

double TIdSNTP::QueryPlain() {
  const auto request = FreshRequest(kPlainVersion);
  // As the component always has, a query leaves BufferSize at a packet's size; the exchange
  // itself is told how much to keep.
  SetBufferSize(kNtpHeaderSize);
  // Host is resolved now, after the request time was read: resolution counts as delay.
  const Endpoint server{ResolveAddress(Host()), Port()};
  // A datagram from the server longer than a packet is an error, as a receive into a buffer of
  // that size reports it; a shorter one ends the query as a short reply.
  const auto isAnswer = [&](const Datagram& d) {
    if (d.length > kNtpHeaderSize) throw EIdSocketError(WSAEMSGSIZE);
    return d.length < kNtpHeaderSize || EchoesRequest(d.bytes, request);
  };
  const auto reply =
      Exchange(*this, server, request, kNtpHeaderSize, PlainDeadline(ReceiveTimeout()), isAnswer);
  if (!reply) {
    lastOutcome_ = QueryOutcome::NoReply;
    return 0.0;
  }
  if (reply->length < kNtpHeaderSize) {
    lastOutcome_ = QueryOutcome::ShortReply;
    return 0.0;
  }
  return TakeReply(*reply);
}

std::array<std::uint8_t, kNtpHeaderSize> TIdSNTP::FreshRequest(int version) {
  // A late answer to an earlier query must not be taken for the answer to this one.
  DiscardPending();
  return NtpClientRequest(version, LocalNow());
}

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
