// Setting the local clock: splitting a LocalDateTime into calendar fields, the right to change
// the time raised only for the call, and SyncClock from a fake server. The clock guard stands in
// for the system: it records the time each call asked for and changes nothing.
#include "Capabilities.h"
#include "ClockGuard.h"
#include "FakeNtpServer.h"
#include "IdSNTP.h"
#include "NtpReplies.h"
#include "TimeZone.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <ostream>

namespace {

using namespace replies;
using testing_support::ClockGuardLog;
using testing_support::ClockSetCall;
using testing_support::FakeNtpServer;
using testing_support::GoodReply;
using std::chrono::milliseconds;

long long UtcMilliseconds(const ClockSetCall& call) {
  return call.utcSeconds * 1000 + call.nanoseconds / 1'000'000;
}

// ---- Splitting ----------------------------------------------------------------------------------

struct SplitCase {
  const char* name;
  double t;
  SYSTEMTIME expected;  // year, month, day of week, day, hour, minute, second, millisecond
};

std::ostream& operator<<(std::ostream& os, const SplitCase& c) { return os << c.name; }

class SplitLocalDateTimeTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLocalDateTimeTest, GivesTheCalendarFields) {
  const SplitCase& c = GetParam();
  const SYSTEMTIME st = SplitLocalDateTime(c.t);
  const SYSTEMTIME& e = c.expected;
  EXPECT_EQ(st.wYear, e.wYear);
  EXPECT_EQ(st.wMonth, e.wMonth);
  EXPECT_EQ(st.wDay, e.wDay);
  EXPECT_EQ(st.wDayOfWeek, e.wDayOfWeek);
  EXPECT_EQ(st.wHour, e.wHour);
  EXPECT_EQ(st.wMinute, e.wMinute);
  EXPECT_EQ(st.wSecond, e.wSecond);
  EXPECT_EQ(st.wMilliseconds, e.wMilliseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SplitLocalDateTimeTest,
    ::testing::Values(
        SplitCase{"DayZero", 0.0, {1899, 12, 6, 30, 0, 0, 0, 0}},
        SplitCase{"NtpEpoch", 2.0, {1900, 1, 1, 1, 0, 0, 0, 0}},
        // 2004-01-01 00:02:06.5625 is an exact tie: it goes to the even count, .562.
        SplitCase{"TieGoesDownToEven", 37987.00146484375, {2004, 1, 4, 1, 0, 2, 6, 562}},
        // 00:00:42.1875, also exact: the even count is above, .188.
        SplitCase{"TieGoesUpToEven", 37987.00048828125, {2004, 1, 4, 1, 0, 0, 42, 188}},
        SplitCase{"RoundsUpToTheNextDay", 37987.0 - 0.0001 * kSecondDays,
                  {2004, 1, 4, 1, 0, 0, 0, 0}},
        SplitCase{"StaysOnTheDayBefore", 37987.0 - 0.0006 * kSecondDays,
                  {2003, 12, 3, 31, 23, 59, 59, 999}},
        SplitCase{"Ordinary", 44362.573266782405, {2021, 6, 2, 15, 13, 45, 30, 250}},
        SplitCase{"LeapDay", 36585.75, {2000, 2, 2, 29, 18, 0, 0, 0}},
        SplitCase{"NewYear2050", 54789.0, {2050, 1, 6, 1, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Setting: what the system is asked for --------------------------------------------------------

class SetLocalClockTest : public ::testing::Test {
protected:
  void SetUp() override { before_ = SystemTimeRightNow(); }
  void TearDown() override { SetSystemTimeRight(before_); }

  ClockGuardLog guard_;
  SystemTimeRight before_;
};

struct ClockCase {
  const char* name;
  const char* zone;
  double t;
  long long utcSeconds;
  long nanoseconds;
};

std::ostream& operator<<(std::ostream& os, const ClockCase& c) { return os << c.name; }

class SetLocalClockTimeTest : public SetLocalClockTest,
                              public ::testing::WithParamInterface<ClockCase> {};

TEST_P(SetLocalClockTimeTest, AsksForTheUtcTimeToTheMillisecond) {
  const ClockCase& c = GetParam();
  ScopedTimeZone zone(c.zone);
  EXPECT_TRUE(SetLocalClock(c.t));
  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, "clock_settime");
  EXPECT_EQ(calls[0].utcSeconds, c.utcSeconds);
  EXPECT_EQ(calls[0].nanoseconds, c.nanoseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SetLocalClockTimeTest,
    ::testing::Values(
        ClockCase{"TieGoesToEven", kZoneUtc, 37987.00146484375, 1072915326, 562'000'000},
        ClockCase{"TieGoesUpToEven", kZoneUtc, 37987.00048828125, 1072915242, 188'000'000},
        ClockCase{"JustBeforeMidnightEnding2003", kZoneUtc, 37987.0 - 0.0001 * kSecondDays,
                  1072915200, 0},
        ClockCase{"Ordinary", kZoneUtc, 44362.573266782405, 1623764730, 250'000'000},
        ClockCase{"UnixEpoch", kZoneUtc, 25569.0, 0, 0},
        ClockCase{"HalfHourZone", kZoneIndia, 37987.0, 1072915200 - 19800, 0},
        // The system's zone rules decide the offset of the date being set.
        ClockCase{"CentralEuropeSummer", kZoneCentralEurope, 44378.5, 1625133600, 0},
        ClockCase{"CentralEuropeWinter", kZoneCentralEurope, 44211.5, 1610708400, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Setting: the right to change the time ----------------------------------------------------------

class SetLocalClockRightTest : public SetLocalClockTest,
                               public ::testing::WithParamInterface<bool> {};

// Whatever the effective set held before, the right is effective during the call and the set
// is as it was afterwards.
TEST_P(SetLocalClockRightTest, IsEffectiveOnlyDuringTheCall) {
  const SystemTimeRight start{true, GetParam()};
  ASSERT_TRUE(SetSystemTimeRight(start));
  const CapabilityCallCount callsBefore = CapabilityCalls();

  EXPECT_TRUE(SetLocalClock(37987.0));

  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].systemTimeEffective);
  EXPECT_EQ(SystemTimeRightNow(), start);
  // One read of the state, one raise, one restore.
  EXPECT_EQ(CapabilityCalls(), (CapabilityCallCount{callsBefore.getProc + 1, callsBefore.setProc + 2}));
}

TEST_P(SetLocalClockRightTest, IsPutBackWhenTheSystemRefusesTheTime) {
  const SystemTimeRight start{true, GetParam()};
  ASSERT_TRUE(SetSystemTimeRight(start));
  ClockGuardLog::FailNextCalls(true);

  EXPECT_FALSE(SetLocalClock(37987.0));

  ClockGuardLog::FailNextCalls(false);
  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].systemTimeEffective);
  EXPECT_EQ(SystemTimeRightNow(), start);
}

INSTANTIATE_TEST_SUITE_P(EffectiveBefore, SetLocalClockRightTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Effective" : "NotEffective"; });

// A process that does not hold the right at all (dropped from its permitted set, which cannot be
// undone, hence in a child) gets false, and the clock is never asked.
TEST_F(SetLocalClockTest, WithoutThePermittedRightReturnsFalseAndNeverAsks) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!SetSystemTimeRight({false, false})) ::_exit(10);
    const bool set = SetLocalClock(37987.0);
    const bool unchanged = SystemTimeRightNow() == SystemTimeRight{false, false};
    ::_exit((set ? 1 : 0) | (unchanged ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: returned true, 2: capabilities changed, 10: setup";
  EXPECT_TRUE(guard_.Calls().empty());
}

// ---- SyncClock -----------------------------------------------------------------------------------

class SyncClockTest : public SetLocalClockTest {
protected:
  void SetUp() override {
    SetLocalClockTest::SetUp();
    client_.SetHost(server_.Ip());
    client_.SetPort(server_.Port());
    client_.SetReceiveTimeout(2000);
  }

  FakeNtpServer server_;
  TIdSNTP client_;
};

// The worked example: the clock is set to OriginateTime + 10 s + 80 ms (plus whatever the real
// round trip added), converted to UTC with the zone in force.
TEST_F(SyncClockTest, WorkedExampleSetsTheCorrectedTimeInUtc) {
  ScopedTimeZone zone(kZoneIndia);  // bias -330 minutes
  server_.SetScript([](const ReceivedRequest& r) { return std::vector<Outgoing>{WorkedExampleReply(r)}; });
  ASSERT_TRUE(SetSystemTimeRight({true, false}));

  ASSERT_TRUE(client_.SyncClock());

  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].systemTimeEffective);
  EXPECT_FALSE(SystemTimeRightNow().effective);

  const long double v = static_cast<long double>(client_.OriginateTime()) + client_.ClockOffset() +
                        client_.PathDelay();
  const auto localMs = static_cast<long long>(std::nearbyint(static_cast<double>(v) * 86'400'000.0L));
  const long long expectedUtcMs = localMs - 25569LL * 86'400'000 - 330LL * 60'000;
  EXPECT_EQ(UtcMilliseconds(calls[0]), expectedUtcMs);
  // v - T1 = offset + delay: 10 s + 80 ms, and half of any extra round trip.
  const double corrected = static_cast<double>((v - client_.OriginateTime()) * 86400);
  EXPECT_GE(corrected, 10.078);
  EXPECT_LT(corrected, 10.200);
  // Against the real clock: 10 s ahead of now, loosely.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long nowMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  EXPECT_NEAR(static_cast<double>(UtcMilliseconds(calls[0]) - nowMs), 10'000.0, 300.0);
}

using Script = std::vector<Outgoing> (*)(const ReceivedRequest&);

struct NoReplyCase {
  const char* name;
  Script script;
};

std::ostream& operator<<(std::ostream& os, const NoReplyCase& c) { return os << c.name; }

class SyncClockWithoutReplyTest : public SyncClockTest,
                                  public ::testing::WithParamInterface<NoReplyCase> {};

TEST_P(SyncClockWithoutReplyTest, ReturnsFalseAndTouchesNothing) {
  server_.SetScript(GetParam().script);
  client_.SetReceiveTimeout(150);
  const SystemTimeRight right = SystemTimeRightNow();
  const CapabilityCallCount callsBefore = CapabilityCalls();

  EXPECT_FALSE(client_.SyncClock());

  EXPECT_TRUE(guard_.Calls().empty());
  EXPECT_EQ(CapabilityCalls(), callsBefore);
  EXPECT_EQ(SystemTimeRightNow(), right);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SyncClockWithoutReplyTest,
    ::testing::Values(
        NoReplyCase{"LeapIndicator3",
                    [](const ReceivedRequest& r) {
                      return std::vector<Outgoing>{{WithByte(GoodReply(r, 10.0), 0, 0xDC)}};
                    }},
        NoReplyCase{"Stratum16",
                    [](const ReceivedRequest& r) {
                      return std::vector<Outgoing>{{WithByte(GoodReply(r, 10.0), 1, 16)}};
                    }},
        NoReplyCase{"Short",
                    [](const ReceivedRequest& r) {
                      return std::vector<Outgoing>{{Resized(GoodReply(r, 10.0), 47)}};
                    }},
        NoReplyCase{"Silent", [](const ReceivedRequest&) { return std::vector<Outgoing>{}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncClockTest, ReturnsFalseWhenTheSystemRefusesTheTime) {
  server_.SetScript([](const ReceivedRequest& r) { return std::vector<Outgoing>{{GoodReply(r, 10.0)}}; });
  ClockGuardLog::FailNextCalls(true);
  EXPECT_FALSE(client_.SyncClock());
  ClockGuardLog::FailNextCalls(false);
  EXPECT_EQ(guard_.Calls().size(), 1u);
  EXPECT_EQ(SystemTimeRightNow(), before_);
}

}  // namespace
