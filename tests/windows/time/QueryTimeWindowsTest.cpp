// One SNTP exchange through Winsock, against the native fake servers of ScriptedPeers.h on
// 127.0.0.1 of the wine session's own network namespace. The replies, the oversized sizes and the
// host forms are the Linux suite's tables (tests/unit/time/ReplyCases.h).
#include "ClockHook.h"
#include "Exceptions.h"
#include "IdSNTP.h"
#include "ReplyCases.h"
#include "ScriptedPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

namespace {

namespace peers = scripted_peers;
using reply_cases::ReplyCase;
using Steady = std::chrono::steady_clock;

double Seconds(double days) { return days * 86400.0; }

class QueryTimeWindowsTest : public ::testing::Test {
protected:
  void Ask(std::uint16_t port, int timeoutMs = 2000) {
    client_.SetHost("127.0.0.1");
    client_.SetPort(port);
    client_.SetReceiveTimeout(timeoutMs);
  }

  void ExpectAcceptedFromTheRealTime(double result) const {
    reply_cases::ExpectAcceptedFromTheRealTime(client_, result);
  }

  TIdSNTP client_;
};

TEST_F(QueryTimeWindowsTest, TakesAGoodReply) {
  Ask(peers::kGood);
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
  EXPECT_EQ(client_.LastStratum(), 2);
}

class HostFormWindowsTest : public QueryTimeWindowsTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(HostFormWindowsTest, ReachesTheServerAndTakesItsReply) {
  Ask(peers::kGood);
  client_.SetHost(GetParam());
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostFormWindowsTest, ::testing::ValuesIn(reply_cases::kHostForms));

TEST_F(QueryTimeWindowsTest, TheWorkedExampleGivesTenSecondsAndEightyMilliseconds) {
  Ask(peers::kTenSecondsAhead);
  ASSERT_NE(client_.QueryTime(), 0.0);
  const double offset = Seconds(client_.ClockOffset());
  const double delay = Seconds(client_.PathDelay());
  // 80 ms when the reply arrives as sent; a busy machine only delays it further. Whatever the
  // extra wait, it moves half into the delay and half out of the offset: their sum stays the
  // server's receive stamp against our send, 10.040 s.
  EXPECT_GT(delay, 0.079);
  EXPECT_LT(delay, 0.5);
  EXPECT_NEAR(offset + delay / 2, 10.040, 0.002);
}

TEST_F(QueryTimeWindowsTest, SyncClockAsksTheHookForTheCorrectedTime) {
  clock_hook::ClearCalls();
  Ask(peers::kTenSecondsAhead);
  EXPECT_FALSE(client_.SyncClock());  // the hook refuses, as wine would
  const auto calls = clock_hook::Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].privilegeEnabled);
  // Originate + offset + delay: about ten seconds after the request left.
  FILETIME asked{}, now{};
  ASSERT_TRUE(::SystemTimeToFileTime(&calls[0].time, &asked));
  SYSTEMTIME localNow{};
  ::GetLocalTime(&localNow);
  ASSERT_TRUE(::SystemTimeToFileTime(&localNow, &now));
  const auto ticks = [](const FILETIME& f) {
    return static_cast<long long>(ULARGE_INTEGER{{f.dwLowDateTime, f.dwHighDateTime}}.QuadPart);
  };
  EXPECT_NEAR((ticks(asked) - ticks(now)) / 1e7, 10.0, 0.5);
}

// Winsock gives a datagram longer than the buffer as WSAEMSGSIZE, not its length.
class OversizedReplyWindowsTest : public QueryTimeWindowsTest,
                                  public ::testing::WithParamInterface<std::size_t> {};

TEST_P(OversizedReplyWindowsTest, FromTheServerRaisesMessageTooLong) {
  const std::size_t size = GetParam();
  const auto place = std::find(std::begin(reply_cases::kOversizedSizes),
                               std::end(reply_cases::kOversizedSizes), size);
  Ask(static_cast<std::uint16_t>(peers::kOversizedPort +
                                 (place - std::begin(reply_cases::kOversizedSizes))));
  reply_cases::ExpectMessageTooLong(client_, size);
  // The same component asks again on the same socket.
  client_.SetPort(peers::kGood);
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
}

INSTANTIATE_TEST_SUITE_P(Sizes, OversizedReplyWindowsTest,
                         ::testing::ValuesIn(reply_cases::kOversizedSizes));

TEST_F(QueryTimeWindowsTest, ASilentServerTimesOutInTheWait) {
  Ask(peers::kSilent, 300);
  const auto start = Steady::now();
  EXPECT_EQ(client_.QueryTime(), 0.0);
  const auto waited = Steady::now() - start;
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::NoReply);
  EXPECT_GE(waited, std::chrono::milliseconds(280));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

// ---- One reply, many shapes: the Linux suite's table
// ---------------------------------------------

class QueryTimeReplyWindowsTest : public QueryTimeWindowsTest,
                                  public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(QueryTimeReplyWindowsTest, TakesOrDropsTheReply) {
  const ReplyCase& c = GetParam();
  Ask(static_cast<std::uint16_t>(peers::kReplyPort + static_cast<int>(c.reply)),
      reply_cases::ReceiveTimeoutFor(c));
  client_.SetVerifyStratum(c.verifyStratum);
  const double before = LocalNow();
  const double result = client_.QueryTime();
  reply_cases::ExpectOutcome(client_, c, result, before);
}

INSTANTIATE_TEST_SUITE_P(Replies, QueryTimeReplyWindowsTest,
                         ::testing::ValuesIn(reply_cases::kReplyCases), reply_cases::CaseName);

TEST_F(QueryTimeWindowsTest, AReplyFromAnotherAddressIsDropped) {
  Ask(peers::kForgedFirst);
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
}

TEST_F(QueryTimeWindowsTest, AnNtsRowFailsAsAServerThatDoesNotAnswer) {
  Ask(peers::kGood);
  client_.SetHost("nts://127.0.0.1:12399");
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::NoReply);
  EXPECT_EQ(client_.LastNtsFailure(), NtsFailure::KeyExchange);
}

}  // namespace
