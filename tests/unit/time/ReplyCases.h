// The replies one query is given and what the client makes of each, one table for both
// backends: QueryTimeTest.cpp puts each reply in front of the client from a fake server in its
// own process, tests/windows/time/QueryTimeWindowsTest.cpp from the native servers beside the wine
// session (tests/windows/support/ScriptedPeers.h). What a server sends for each kind of reply is
// ReplyScripts.h. No toolkit or system header: the Windows programs include it.
#pragma once

#include "Exceptions.h"
#include "IdSNTP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>

namespace reply_cases {

// What the server sends for a request: one reply, or datagrams from elsewhere around it.
enum class Reply {
  Good,                 // a good reply of 48 bytes
  Only47Bytes,          // a good reply cut to 47 bytes
  EmptyDatagram,        // a datagram of no bytes
  LeapIndicator3,       // the first byte 0xDC: leap indicator 3, version 3, mode 4
  ClientModeFirstByte,  // the first byte 0x1B, the request's own
  Stratum0,             // the stratum byte 0, 1, 15, 16 or 255
  Stratum1,
  Stratum15,
  Stratum16,
  Stratum255,
  ZeroTransmit,                 // both words of the transmit timestamp zero
  ZeroTransmitSecondsOnly,      // a zero seconds word with a fraction of 1 (a time in 2036)
  BeforeTheBuildDay,            // transmitted a second before the build's day (EarliestTime.h)
  TheBuildDay,                  // transmitted as the build's day began
  ForgedFromOtherAddressFirst,  // a reply 100 s off from another address, then the good one
  ForgedFromOtherPortFirst,     // the same from the server's address and another port
  Stranger200BytesFirst,        // 200 bytes from another address and from another port first
  WrongOriginateFirst,          // a reply 100 s off echoing another originate, then the good one
  OnlyForgedFromOtherAddress,   // the forged reply alone
  OnlyStranger200Bytes,         // 200 bytes from another port alone
  OnlyWrongOriginate,           // the reply with another originate alone
  Silent,                       // nothing
};
inline constexpr int kReplyKinds = static_cast<int>(Reply::Silent) + 1;

struct ReplyCase {
  const char* name;
  Reply reply;
  bool verifyStratum;
  QueryOutcome outcome;
  ReplyRejection rejection = ReplyRejection::None;
  bool serverTimeIsReal = true;  // the accepted reply carries the real time
};

inline std::ostream& operator<<(std::ostream& os, const ReplyCase& c) { return os << c.name; }

inline std::string CaseName(const testing::TestParamInfo<ReplyCase>& info) {
  return info.param.name;
}

inline constexpr QueryOutcome kAccepted = QueryOutcome::Accepted;
inline constexpr QueryOutcome kRejected = QueryOutcome::Rejected;
inline constexpr QueryOutcome kShort = QueryOutcome::ShortReply;
inline constexpr QueryOutcome kNoReply = QueryOutcome::NoReply;

inline constexpr ReplyCase kReplyCases[] = {
    {"Exactly48Bytes", Reply::Good, true, kAccepted},
    {"Only47Bytes", Reply::Only47Bytes, true, kShort},
    {"EmptyDatagram", Reply::EmptyDatagram, true, kShort},
    {"LeapIndicator3", Reply::LeapIndicator3, true, kRejected, ReplyRejection::LeapAlarm},
    {"LeapIndicator3WithoutStratumCheck", Reply::LeapIndicator3, false, kRejected,
     ReplyRejection::LeapAlarm},
    // Version and mode are not read: the request's own first byte passes.
    {"ClientModeFirstByte", Reply::ClientModeFirstByte, true, kAccepted},
    {"Stratum0", Reply::Stratum0, true, kRejected, ReplyRejection::BadStratum},
    {"Stratum1", Reply::Stratum1, true, kAccepted},
    {"Stratum15", Reply::Stratum15, true, kAccepted},
    {"Stratum16", Reply::Stratum16, true, kRejected, ReplyRejection::BadStratum},
    {"Stratum255", Reply::Stratum255, true, kRejected, ReplyRejection::BadStratum},
    {"Stratum0WithoutStratumCheck", Reply::Stratum0, false, kAccepted},
    {"Stratum1WithoutStratumCheck", Reply::Stratum1, false, kAccepted},
    {"Stratum15WithoutStratumCheck", Reply::Stratum15, false, kAccepted},
    {"Stratum16WithoutStratumCheck", Reply::Stratum16, false, kAccepted},
    {"ZeroTransmit", Reply::ZeroTransmit, true, kRejected, ReplyRejection::ZeroTransmit},
    {"ZeroTransmitWithoutStratumCheck", Reply::ZeroTransmit, false, kRejected,
     ReplyRejection::ZeroTransmit},
    // Only both words zero reject; a zero seconds word alone is a time in era 1 (2036).
    {"ZeroTransmitSecondsNonzeroFraction", Reply::ZeroTransmitSecondsOnly, true, kAccepted,
     ReplyRejection::None, false},
    // A time before the program was built cannot be right, whatever else the reply says.
    {"BeforeTheBuildDay", Reply::BeforeTheBuildDay, true, kRejected, ReplyRejection::BeforeBuild},
    {"BeforeTheBuildDayWithoutStratumCheck", Reply::BeforeTheBuildDay, false, kRejected,
     ReplyRejection::BeforeBuild},
    {"TheBuildDay", Reply::TheBuildDay, true, kAccepted, ReplyRejection::None, false},
    // Datagrams from another address or port are dropped, whatever they hold; the server's
    // reply that follows is taken.
    {"ForgedFromOtherAddressFirst", Reply::ForgedFromOtherAddressFirst, true, kAccepted},
    {"ForgedFromOtherPortFirst", Reply::ForgedFromOtherPortFirst, true, kAccepted},
    {"Stranger200BytesFirst", Reply::Stranger200BytesFirst, true, kAccepted},
    {"WrongOriginateFirst", Reply::WrongOriginateFirst, true, kAccepted},
    // Without the genuine reply the query gives up when the limit runs out, and raises nothing.
    {"OnlyForgedFromOtherAddress", Reply::OnlyForgedFromOtherAddress, true, kNoReply},
    {"OnlyStranger200Bytes", Reply::OnlyStranger200Bytes, true, kNoReply},
    {"OnlyWrongOriginate", Reply::OnlyWrongOriginate, true, kNoReply},
    {"Silent", Reply::Silent, true, kNoReply},
};

// Replies longer than a packet, in bytes: each raises "Message too long" (10040).
inline constexpr std::size_t kOversizedSizes[] = {49, 200, 1500};

// Host forms the client takes without a resolver, each the loopback address.
inline constexpr const char* kHostForms[] = {"127.0.0.1", "localhost",       "LOCALHOST",
                                             "LocalHost", "127.000.000.001", "127.0.0.01"};

// ---- What a query over the table's replies leaves -----------------------------------------------

// The receive timeout a case's query is given, in milliseconds: a case without a reply waits it
// out.
inline int ReceiveTimeoutFor(const ReplyCase& c) { return c.outcome == kNoReply ? 300 : 2000; }

inline double Seconds(double days) { return days * 86400.0; }

// The six time fields of a client, for a failure's message.
inline std::string FieldsText(const TIdSNTP& c) {
  std::ostringstream text;
  text.precision(17);
  text << "{arrival " << c.ArrivalTime() << ", offset " << c.ClockOffset() << ", originate "
       << c.OriginateTime() << ", receive " << c.ReceiveTime() << ", delay " << c.PathDelay()
       << ", transmit " << c.TransmitTime() << "}";
  return text.str();
}

// A query that took no full reply leaves the six fields as they were: zero, for a new client.
inline void ExpectNoFields(const TIdSNTP& c) {
  EXPECT_EQ(c.ArrivalTime(), 0.0);
  EXPECT_EQ(c.ClockOffset(), 0.0);
  EXPECT_EQ(c.OriginateTime(), 0.0);
  EXPECT_EQ(c.ReceiveTime(), 0.0);
  EXPECT_EQ(c.PathDelay(), 0.0);
  EXPECT_EQ(c.TransmitTime(), 0.0);
}

// A reply that was taken and accepted, from a server whose clock agrees with ours; result is
// what QueryTime gave.
inline void ExpectAcceptedFromTheRealTime(const TIdSNTP& c, double result) {
  EXPECT_EQ(c.LastOutcome(), QueryOutcome::Accepted);
  EXPECT_NE(result, 0.0);
  EXPECT_EQ(result, c.TransmitTime());
  EXPECT_LT(std::abs(Seconds(c.ClockOffset())), 0.5) << FieldsText(c);
  EXPECT_GT(Seconds(c.PathDelay()), -0.005);
  EXPECT_LT(Seconds(c.PathDelay()), 0.5);
}

// A query whose reply is `size` bytes, more than a packet, raises "Message too long" and leaves no
// fields.
inline void ExpectMessageTooLong(TIdSNTP& c, std::size_t size) {
  try {
    c.QueryTime();
    ADD_FAILURE() << "no exception for a reply of " << size << " bytes";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError(), 10040);
    EXPECT_EQ(e.Message(), "Socket Error # 10040\r\nMessage too long.");
  }
  ExpectNoFields(c);
}

// What the client made of the reply of case r: result is what QueryTime gave, before the local
// time (LocalNow) just before the query.
inline void ExpectOutcome(const TIdSNTP& c, const ReplyCase& r, double result, double before) {
  EXPECT_EQ(c.LastOutcome(), r.outcome) << FieldsText(c);
  switch (r.outcome) {
    case kAccepted:
      if (r.serverTimeIsReal) {
        ExpectAcceptedFromTheRealTime(c, result);
      } else {
        EXPECT_NE(result, 0.0);
        EXPECT_EQ(result, c.TransmitTime());
      }
      break;
    case kRejected:
      // A full reply sets all six fields before it is judged.
      EXPECT_EQ(result, 0.0);
      EXPECT_EQ(c.LastRejection(), r.rejection);
      EXPECT_GE(c.ArrivalTime(), before);
      EXPECT_NEAR(c.OriginateTime(), before, 1.0 / 86'400.0) << "within a second";
      EXPECT_NE(c.ReceiveTime(), 0.0);
      EXPECT_NE(c.TransmitTime(), 0.0);
      break;
    case kShort:
    case kNoReply:
      EXPECT_EQ(result, 0.0);
      ExpectNoFields(c);
      break;
    default: ADD_FAILURE() << "no check for this outcome";
  }
}

}  // namespace reply_cases
