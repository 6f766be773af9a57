// The time client against a real chronyd on loopback: its clock agrees with ours, a clock
// shifted by libfaketime shows as the offset, an unsynchronised server is refused, and SyncClock
// asks for the shifted time, which the helper sets true to the millisecond (the clock guard
// records it; nothing is set).
#include "ChronyServer.h"
#include "ClockGuard.h"
#include "IdSNTP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using interop::ChronyOptions;
using interop::ChronyServer;
using std::chrono::milliseconds;

constexpr int kQueries = 5;
constexpr milliseconds kStartLimit{5000};

double Seconds(double days) { return days * 86400.0; }

double RealNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

class ChronyTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    try {
      ChronyServer::Binary();
    } catch (const std::exception& e) {
      unpackError_ = e.what();
    }
  }

  void SetUp() override { ASSERT_EQ(unpackError_, "") << "chronyd is not available"; }

  void Start(ChronyOptions options) {
    server_ = std::make_unique<ChronyServer>(std::move(options));
    ASSERT_TRUE(server_->WaitUntilAnswering(kStartLimit)) << "chronyd did not answer:\n"
                                                          << server_->Log();
    client_.SetHost("127.0.0.1");
    client_.SetPort(server_->Port());
    client_.SetReceiveTimeout(1000);
  }

  static inline std::string unpackError_;
  std::unique_ptr<ChronyServer> server_;
  TIdSNTP client_;
};

// Each sample's offset is off by at most half its round trip (whichever way the delay fell) and
// a millisecond of truncation; a busy machine can stretch a round trip, so the tight limits are
// checked on the sample with the smallest delay, as an NTP client would pick it.
struct Sample {
  double offset = 0, delay = 0;  // seconds
};

constexpr double kTruncation = 0.0015;

class ChronySamplingTest : public ChronyTest {
protected:
  Sample BestOf(int n, double expectedOffset, const char* label) {
    Sample best{0, 1e9};
    for (int i = 0; i < n; ++i) {
      EXPECT_NE(client_.QueryTime(), 0.0) << "query " << i;
      const Sample s{Seconds(client_.ClockOffset()), Seconds(client_.PathDelay())};
      std::printf("%s: offset %+.6f s, delay %.6f s, stratum %d\n", label, s.offset, s.delay,
                  client_.LastStratum());
      EXPECT_EQ(client_.LastStratum(), 10);
      EXPECT_GE(s.delay, 0.0);
      EXPECT_LE(std::abs(s.offset - expectedOffset), s.delay / 2 + kTruncation);
      if (s.delay < best.delay) best = s;
    }
    return best;
  }
};

TEST_F(ChronySamplingTest, ItsClockAgreesWithOurs) {
  Start({});
  const Sample best = BestOf(kQueries, 0.0, "chronyd");
  EXPECT_LT(std::abs(best.offset), 0.005);
  EXPECT_GE(best.delay, 0.0);
  EXPECT_LT(best.delay, 0.005);
}

TEST_F(ChronySamplingTest, AClockTenSecondsAheadShowsAsTheOffset) {
  Start({.faketime = "+10s"});
  const Sample best = BestOf(kQueries, 10.0, "chronyd +10s");
  EXPECT_NEAR(best.offset, 10.0, 0.005);
  EXPECT_LT(best.delay, 0.005);
}

TEST_F(ChronyTest, AnUnsynchronisedServerIsRefused) {
  Start({.localStratum = false, .faketime = ""});
  EXPECT_EQ(client_.QueryTime(), 0.0);
  EXPECT_EQ(client_.LastOutcome(), QueryOutcome::Rejected);
  std::printf("unsynchronised chronyd: rejection %d, stratum %d\n",
              static_cast<int>(client_.LastRejection()), client_.LastStratum());
}

// The time asked for is the reply's arrival moved by the offset: the real time during the call
// plus 10 s, within 10 ms.
TEST_F(ChronyTest, SyncClockAsksForTheRealTimePlusTenSeconds) {
  testing_support::ClockGuardLog guard;
  Start({.faketime = "+10s"});
  const double before = RealNow();
  ASSERT_TRUE(client_.SyncClock());
  const double after = RealNow();

  const auto calls = guard.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, "clock_settime");
  EXPECT_TRUE(calls[0].systemTimeEffective);
  const double asked = static_cast<double>(calls[0].utcSeconds) + calls[0].nanoseconds / 1e9;
  std::printf(
      "SyncClock under +10s: asked for real time %+.6f s (call took %.6f s; offset "
      "%+.6f s, delay %.6f s)\n",
      asked - after, after - before, Seconds(client_.ClockOffset()), Seconds(client_.PathDelay()));
  EXPECT_GE(asked, before + 10.0 - 0.010);
  EXPECT_LE(asked, after + 10.0 + 0.010);
}

// The time set is true when it is set: the helper adds what passed since the time was worked
// out, its own start among it, so the set time less the real time at the set is the server's
// 10 s and the exchange's own error alone. That error is a millisecond's truncation of each
// timestamp and the rounding to whole milliseconds (about half a millisecond slow on average),
// so the median of a few runs is compared: within 1 ms, and nearer than the helper's start,
// which the clock lagged by when the helper set the time as it was asked.
TEST_F(ChronyTest, TheTimeSetIsTrueWhenItIsSet) {
  testing_support::ClockGuardLog guard;
  Start({.faketime = "+10s"});
  constexpr int kRuns = 7;
  std::vector<double> errors, startups;  // milliseconds
  for (int i = 0; i < kRuns; ++i) {
    ASSERT_TRUE(client_.SyncClock()) << "run " << i;
    const auto calls = guard.Calls();
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(i + 1));
    const auto& call = calls.back();
    const double set = static_cast<double>(call.utcSeconds) + call.nanoseconds / 1e9;
    const double real = static_cast<double>(call.realSeconds) + call.realNanoseconds / 1e9;
    // What SyncClock worked out, as UTC: the local time less the bias.
    const long double corrected = static_cast<long double>(client_.OriginateTime()) +
                                  client_.ClockOffset() + client_.PathDelay();
    const double computed =
        static_cast<double>((corrected - 25569.0L) * 86400.0L) + UtcBiasMinutes() * 60.0;
    errors.push_back((set - real - 10.0) * 1e3);
    startups.push_back((set - computed) * 1e3);
    std::printf(
        "run %d: set %+.3f ms from the real time + 10 s; %.3f ms added for the time "
        "until the set\n",
        i, errors.back(), startups.back());
  }
  std::sort(errors.begin(), errors.end(),
            [](double a, double b) { return std::abs(a) < std::abs(b); });
  std::sort(startups.begin(), startups.end());
  const double error = errors[kRuns / 2], startup = startups[kRuns / 2];
  EXPECT_LT(std::abs(error), 1.0) << "median error " << error << " ms";
  EXPECT_LT(std::abs(error), startup)
      << "median error " << error << " ms, median start " << startup;
}

}  // namespace
