// The SNTP client: one query of one server, and setting the local clock from its answer. The
// packet itself is NtpPacket.h's; the timestamp conversions (NtpTimestamp.h) come with it.
#pragma once

#include "CertificateTime.h"
#include "IdUDPClient.h"
#include "LocalClock.h"
#include "NtpPacket.h"
#include "NtpTimestamp.h"
#include "SystemTime.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nts {
struct NtsReplyCheck;
}

// What became of the last QueryTime.
enum class QueryOutcome {
  NotRun,
  Accepted,
  NoReply,     // nothing from the server within the limit
  ShortReply,  // a datagram from the server below 48 bytes
  Rejected,    // a full reply that failed CheckReply; LastRejection() says why
};

// ---- Time-security addresses ------------------------------------------------------------------
// "nts://host" or "nts://host:port" (the scheme in any case) names a Network Time Security
// server: host follows the plain host rules, port is the key exchange's (4460 when absent).
struct NtsAddress {
  std::string host;
  std::uint16_t port = 0;
};

// True when the address line asks for time security at all (it starts with "nts://").
bool IsNtsAddress(const std::string& address);

// The host and port of an nts:// address; nothing when it is not one or is malformed.
std::optional<NtsAddress> ParseNtsAddress(const std::string& address);

// How the time-security part of the last QueryTime of an nts:// row went.
enum class NtsFailure {
  None,
  BadAddress,       // an nts:// line that does not parse
  KeyExchange,      // connection, TLS or key-exchange records failed
  CertificateTime,  // the server's chain and name verified, but this clock lies outside the
                    // period its certificates are valid in (LastCertificateValidity()): the clock
                    // is far off, or the certificate ran out
  Nak,              // a NAK (kiss code NTSN) came and nothing authentic after it within the
                    // limit: the server could not use our cookie, and the cookies were discarded
  NoAuthenticReply  // nothing authentic came back in time
};

// ---- The client -------------------------------------------------------------------------------
class TIdSNTP : public TIdUDPClient {
public:
  TIdSNTP();

  // One exchange with Host():Port(). The server's transmit time when a reply was accepted,
  // else 0.0 (a decoded server time is never 0.0).
  // For an nts:// host: a key exchange when no cookie is held for it, then one authenticated
  // request to the server and port the exchange named; only an authentic reply is taken, and
  // every failure ends as NoReply without raising. The whole query, key exchange and name
  // lookups included, is bounded by ReceiveTimeout().
  double QueryTime();

  // QueryTime, then the local clock set to the corrected time. False when no reply was
  // accepted or the clock was not set. Defined with SetLocalClock, in the library that sets the
  // clock (vesperon_time_clock), so that a program that only asks (vesperon_time) carries none
  // of it.
  bool SyncClock();
  // The same, but a corrected time outside `accepted` (UTC) is not set: false, the clock as it
  // was.
  bool SyncClock(const ValidityPeriod& accepted);

  bool IsReplyRejected(NtpHeader reply) const;

  // The four times of the last full reply (local time) and what follows from them (days).
  double ArrivalTime() const { return arrivalTime_; }
  double ClockOffset() const { return clockOffset_; }
  double OriginateTime() const { return originateTime_; }
  double ReceiveTime() const { return receiveTime_; }
  double PathDelay() const { return pathDelay_; }
  double TransmitTime() const { return transmitTime_; }
  bool VerifyStratum() const { return verifyStratum_; }
  void SetVerifyStratum(bool on) { verifyStratum_ = on; }

  QueryOutcome LastOutcome() const { return lastOutcome_; }
  ReplyRejection LastRejection() const { return lastRejection_; }
  int LastStratum() const { return lastStratum_; }

  // Whether the last accepted reply was authenticated (an nts:// row); what went wrong with the
  // time security of the last query, and in words.
  bool LastAuthenticated() const { return lastAuthenticated_; }
  NtsFailure LastNtsFailure() const { return lastNtsFailure_; }
  const std::string& LastNtsFailureText() const { return lastNtsFailureText_; }
  // Where the certificates of the last query's key exchange were valid, when it failed on that
  // alone (NtsFailure::CertificateTime).
  const std::optional<ValidityPeriod>& LastCertificateValidity() const {
    return lastCertificateValidity_;
  }
  // Cookies held for an nts:// address, and the key exchanges this object has run.
  std::size_t HeldCookies(const std::string& address) const;
  int KeyExchanges() const { return keyExchanges_; }

private:
  // What one key exchange left for a server; cookies are used once each, oldest first.
  struct NtsServerState {
    std::vector<std::uint8_t> clientToServerKey, serverToClientKey;
    std::deque<std::vector<std::uint8_t>> cookies;
    std::string ntpServer;
    std::uint16_t ntpPort = 0;
    std::optional<std::uint32_t> ntpAddress;  // ntpServer's, once looked up
  };
  using NtsServers = std::map<std::string, NtsServerState>;  // by "host:port", host in lower case

  // Plain: one version 3 request to Host():Port() and its answer.
  double QueryPlain();
  // A request of the version, stamped with the send time once the socket's queue is empty.
  std::array<std::uint8_t, kNtpHeaderSize> FreshRequest(int version);
  // An nts:// row: a key exchange when no cookie is held, then one authenticated request.
  double QueryNts();
  NtsServerState ExchangeKeys(const NtsAddress& address, Deadline deadline);
  double AskForTime(NtsServers::iterator server, Deadline deadline);
  std::optional<Datagram> SendTimeRequest(NtsServerState& state, Deadline deadline,
                                          nts::NtsReplyCheck& check);
  double FailNts(NtsFailure failure, std::string text);
  // The plain checks of a full reply from the server, and its times.
  double TakeReply(const Datagram& reply);
  void TakeTimes(NtpHeader reply);

  double arrivalTime_ = 0.0;
  double clockOffset_ = 0.0;
  double originateTime_ = 0.0;
  double receiveTime_ = 0.0;
  double pathDelay_ = 0.0;
  double transmitTime_ = 0.0;
  bool verifyStratum_ = true;

  QueryOutcome lastOutcome_ = QueryOutcome::NotRun;
  ReplyRejection lastRejection_ = ReplyRejection::None;
  int lastStratum_ = -1;

  bool lastAuthenticated_ = false;
  NtsFailure lastNtsFailure_ = NtsFailure::None;
  std::string lastNtsFailureText_;
  std::optional<ValidityPeriod> lastCertificateValidity_;
  int keyExchanges_ = 0;
  NtsServers ntsServers_;
};

// ---- The clock --------------------------------------------------------------------------------

// The local broken-down time of t, rounded to the nearest millisecond (ties to even).
SYSTEMTIME SplitLocalDateTime(double t);

// Sets the local clock to t, through the clock-setting helper. True when the clock was set;
// raises nothing.
bool SetLocalClock(double t);
