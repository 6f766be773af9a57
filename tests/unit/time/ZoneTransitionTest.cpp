// Setting the clock on the nights a zone changes its offset, with this process's clock in that
// night: the UTC time the helper is asked for is the server's instant, on either side of the
// change, whichever side the process's clock is on. In a fall-back night the local times of an
// hour exist twice, in a spring-forward night those of an hour not at all; the conversions use
// the bias in force at the call both ways, so no local time is ever looked up in the zone rules.
//
// This program runs under in-faketime.sh: libfaketime, behind the clock guard, moves this
// process's real-time clock to wherever FAKETIME says at each call. The helper the test reaches
// is not given it and reads the true clocks, as the boot clock of the request's moment is read
// here (from the kernel, past libfaketime).
#include "AskedTime.h"
#include "ClockGuard.h"
#include "EarliestTime.h"
#include "FakeNtpServer.h"
#include "IdSNTP.h"
#include "NtpReplies.h"
#include "TimeZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace replies;
using testing_support::ClockGuardLog;
using testing_support::FakeNtpServer;
using testing_support::RealTimeNow;
using testing_support::SetLocalClockAndReadAsked;

constexpr std::int64_t kMinute = 60;
constexpr std::uint32_t kUnixToNtpSeconds = 2'208'988'800u;

// A change of a zone's offset: which way the clocks go, and by how much.
struct ZoneChange {
  const char* name;
  const char* zone;
  int shiftMinutes;     // positive: the clocks go forward; 0: a zone that never changes
  std::int64_t at = 0;  // the UTC second it happens, found in the zone database (Rows())
};

// The next change of each kind after the build's day, before which no time is set. Standard
// time moved by itself (as Volgograd's did in 2018 and 2020) has no instance in the future
// that the zone database knows: the Linux conversions read only the offset in force, which
// these changes move all the same.
constexpr ZoneChange kChanges[] = {
    {"BerlinSpring", "Europe/Berlin", 60},          // 02:00 CET -> 03:00 CEST
    {"BerlinFall", "Europe/Berlin", -60},           // 03:00 CEST -> 02:00 CET
    {"NewYorkSpring", "America/New_York", 60},      // 02:00 EST -> 03:00 EDT
    {"NewYorkFall", "America/New_York", -60},       // 02:00 EDT -> 01:00 EST
    {"LordHoweFall", "Australia/Lord_Howe", -30},   // 02:00 +11 -> 01:30 +1030
    {"LordHoweSpring", "Australia/Lord_Howe", 30},  // 02:00 -> 02:30
    {"ChathamFall", "Pacific/Chatham", -60},        // 03:45 +1345 -> 02:45
    {"ChathamSpring", "Pacific/Chatham", 60},       // 02:45 +1245 -> 03:45
    // No change at all: the same rows in UTC.
    {"Utc", "UTC", 0},
};

long GmtOffset(std::int64_t utc) {
  const auto t = static_cast<std::time_t>(utc);
  std::tm local{};
  ::localtime_r(&t, &local);
  return local.tm_gmtoff;
}

// The first second after `from` at which the zone's offset moves as `change` says, in this
// system's zone database: found by the hour over two years, then narrowed to the second. For
// a zone that never changes, a day after `from`; 0 when the database has no such change (the
// test's SetUp then fails, naming the zone).
std::int64_t NextChange(const ZoneChange& change, std::int64_t from) {
  constexpr std::int64_t kHour = 3600;
  if (change.shiftMinutes == 0) return from + 24 * kHour;
  const ScopedTimeZone zone(change.zone);
  for (std::int64_t t = from + kHour; t < from + 2 * 366 * 24 * kHour; t += kHour) {
    if (GmtOffset(t) - GmtOffset(t - kHour) != change.shiftMinutes * kMinute) continue;
    std::int64_t before = t - kHour, after = t;  // the old offset, the new one
    while (after - before > 1) {
      const std::int64_t middle = before + (after - before) / 2;
      (GmtOffset(middle) == GmtOffset(before) ? before : after) = middle;
    }
    return after;
  }
  return 0;
}

// Where a time lies against the change: far enough before that it is outside every local time the
// change makes double or missing, in the half hour (quarter for a 30-minute change) before it,
// or after.
struct Place {
  const char* name;
  std::int64_t halfShifts;  // after the change (negative: before it)
};
constexpr Place kClockPlaces[] = {{"ClockJustBefore", -1}, {"ClockJustAfter", 1}};
constexpr Place kServerPlaces[] = {{"ServerLongBefore", -3},
                                   {"ServerJustBefore", -1},
                                   {"ServerJustAfter", 1},
                                   {"ServerLongAfter", 3}};

struct Row {
  std::string name;
  ZoneChange change;
  std::int64_t clock;          // this process's clock, UTC seconds
  std::int64_t serverSeconds;  // the server's instant, UTC
  int serverMilliseconds;
};

std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.name; }

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (ZoneChange change : kChanges) {
    change.at = NextChange(change, kEarliestUtcSeconds + 24 * 3600);
    const std::int64_t halfShift =
        std::abs(change.shiftMinutes != 0 ? change.shiftMinutes : 60) * kMinute / 2;
    for (const Place& clock : kClockPlaces)
      for (const Place& server : kServerPlaces)
        rows.push_back({std::string(change.name) + "_" + clock.name + "_" + server.name, change,
                        change.at + clock.halfShifts * halfShift,
                        change.at + server.halfShifts * halfShift + 7, 789});
  }
  return rows;
}

// Puts this process's real-time clock at a UTC time, running on from there, and back after.
class ProcessClock {
public:
  explicit ProcessClock(std::int64_t utc) {
    const std::int64_t shift = utc - RealTimeNow().tv_sec;
    const std::string offset = (shift < 0 ? "" : "+") + std::to_string(shift) + "s";  // "-123s"
    ::setenv("FAKETIME", offset.c_str(), 1);
  }
  ~ProcessClock() { ::setenv("FAKETIME", "+0", 1); }
  ProcessClock(const ProcessClock&) = delete;
  ProcessClock& operator=(const ProcessClock&) = delete;
};

// The server's instant as a reply carries it, half a millisecond past the whole one so that the
// exchange's truncation to milliseconds gives back that millisecond.
Bytes WireStamp(std::int64_t unixSeconds, int milliseconds) {
  const auto seconds = static_cast<std::uint32_t>(unixSeconds + kUnixToNtpSeconds);
  const auto fraction = static_cast<std::uint32_t>((milliseconds + 0.5) / 1000.0 * 4294967296.0);
  Bytes stamp(8);
  for (int i = 0; i < 4; ++i) {
    stamp[i] = static_cast<std::uint8_t>(seconds >> (24 - 8 * i));
    stamp[4 + i] = static_cast<std::uint8_t>(fraction >> (24 - 8 * i));
  }
  return stamp;
}

class ZoneTransitionTest : public ::testing::TestWithParam<Row> {
protected:
  void SetUp() override {
    const Row& row = GetParam();
    zone_.emplace(row.change.zone);
    const long before = GmtOffset(row.change.at - 1), after = GmtOffset(row.change.at);
    // A zone the system does not know is read as UTC: then nothing here would be tested.
    if (std::string(row.change.zone) == "UTC") ASSERT_EQ(before, after);
    else
      ASSERT_EQ(after - before, row.change.shiftMinutes * kMinute)
          << row.change.zone << " is not in this system's zone database (tzdata)";
  }

  long long ServerMilliseconds() const {
    return GetParam().serverSeconds * 1000 + GetParam().serverMilliseconds;
  }

  std::optional<ScopedTimeZone> zone_;
  ClockGuardLog guard_;
};

TEST(ProcessClockTest, LibfaketimeMovesIt) {
  constexpr std::int64_t kFallBackNight = 1792890000;
  const ProcessClock clock(kFallBackNight);
  EXPECT_NEAR(static_cast<double>(std::time(nullptr)), static_cast<double>(kFallBackNight), 5.0)
      << "run under in-faketime.sh (ctest does)";
}

// The server's instant decoded as the exchange decodes it, then set.
TEST_P(ZoneTransitionTest, SetLocalClockAsksForTheServersInstant) {
  const Row& row = GetParam();
  const ProcessClock clock(row.clock);
  const Bytes stamp = WireStamp(row.serverSeconds, row.serverMilliseconds);
  const auto word = [&](int at) {
    return std::uint32_t{stamp[at]} << 24 | std::uint32_t{stamp[at + 1]} << 16 |
           std::uint32_t{stamp[at + 2]} << 8 | stamp[at + 3];
  };
  const double local = DecodeNtpStamp(word(0), word(4));
  EXPECT_EQ(SetLocalClockAndReadAsked(guard_, local), ServerMilliseconds());
}

// One whole exchange with a server whose clock reads the instant; the corrected time adds half
// the round trip, and the helper what passes until it sets the clock: both parts of the run.
TEST_P(ZoneTransitionTest, SyncClockAsksForTheServersInstant) {
  const Row& row = GetParam();
  const ProcessClock clock(row.clock);
  FakeNtpServer server;
  const Bytes stamp = WireStamp(row.serverSeconds, row.serverMilliseconds);
  server.SetScript([stamp](const ReceivedRequest& r) {
    return std::vector<Outgoing>{
        {Put(Put(testing_support::GoodReply(r), kReceive, stamp), kTransmit, stamp)}};
  });
  TIdSNTP client;
  client.SetHost(server.Ip());
  client.SetPort(server.Port());
  client.SetReceiveTimeout(2000);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.SyncClock());
  const auto took =
      std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  const long long set = calls[0].utcSeconds * 1000 + calls[0].nanoseconds / 1'000'000;
  EXPECT_GE(set, ServerMilliseconds() - 1);
  EXPECT_LE(set, ServerMilliseconds() + took.count() + 1);
}

INSTANTIATE_TEST_SUITE_P(Changes, ZoneTransitionTest, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
