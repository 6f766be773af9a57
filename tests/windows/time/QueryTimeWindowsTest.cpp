// One SNTP exchange through Winsock, against the native fake servers of ScriptedPeers.h on
// 127.0.0.1 of the wine session's own network namespace.
#include "ClockHook.h"
#include "Exceptions.h"
#include "IdSNTP.h"
#include "ScriptedPeers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace {

namespace peers = scripted_peers;
using Steady = std::chrono::steady_clock;

double Seconds(double days) { return days * 86400.0; }

class QueryTimeWindowsTest : public ::testing::Test {
protected:
  void Ask(std::uint16_t port, int timeoutMs = 2000) {
    client_.SetHost("127.0.0.1");
    client_.SetPort(port);
    client_.SetReceiveTimeout(timeoutMs);
  }

  void ExpectAcceptedFromTheRealTime(double result) {
    EXPECT_EQ(client_.LastOutcome(), QueryOutcome::Accepted);
    EXPECT_NE(result, 0.0);
    EXPECT_EQ(result, client_.TransmitTime());
    EXPECT_LT(std::abs(Seconds(client_.ClockOffset())), 0.5);
    EXPECT_GT(Seconds(client_.PathDelay()), -0.005);
    EXPECT_LT(Seconds(client_.PathDelay()), 0.5);
  }

  TIdSNTP client_;
};

TEST_F(QueryTimeWindowsTest, TakesAGoodReply) {
  Ask(peers::kGood);
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
  EXPECT_EQ(client_.LastStratum(), 2);
}

TEST_F(QueryTimeWindowsTest, LocalhostIsTheLoopbackAddress) {
  Ask(peers::kGood);
  client_.SetHost("LocalHost");
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
}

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

TEST_F(QueryTimeWindowsTest, ADatagramLargerThanTheBufferIsMessageTooLong) {
  Ask(peers::kOversized);
  try {
    client_.QueryTime();
    FAIL() << "no exception for a reply of 49 bytes";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError(), 10040);
    EXPECT_EQ(e.Message(), "Socket Error # 10040\r\nMessage too long.");
  }
  // The same component asks again on the same socket.
  client_.SetPort(peers::kGood);
  ExpectAcceptedFromTheRealTime(client_.QueryTime());
}

TEST_F(QueryTimeWindowsTest, ASilentServerTimesOutInTheWait) {
  Ask(peers::kSilent, 300);
  const auto start = Steady::now();
  EXPECT_EQ(client_.QueryTime(), 0.0);
  const auto waited = Steady::now() - start;
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::NoReply);
  EXPECT_GE(waited, std::chrono::milliseconds(280));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

TEST_F(QueryTimeWindowsTest, AShortReplyIsNotTaken) {
  Ask(peers::kShort);
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::ShortReply);
}

TEST_F(QueryTimeWindowsTest, AnUnsynchronizedServerIsRejected) {
  Ask(peers::kLeapAlarm);
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::Rejected);
  EXPECT_EQ(client_.LastRejection(), ReplyRejection::LeapAlarm);
}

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
