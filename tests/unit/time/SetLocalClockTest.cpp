// Setting the local clock: splitting a LocalDateTime into calendar fields, asking the
// clock-setting helper (the one from the build tree), and SyncClock from a fake server. The clock
// guard, preloaded into the helper too, stands in for the system: it records the time each call
// asked for and changes nothing.
#include "AskedTime.h"
#include "ClockGuard.h"
#include "EarliestTime.h"
#include "FakeNtpServer.h"
#include "IdSNTP.h"
#include "NtpReplies.h"
#include "ProcessStatus.h"
#include "SplitCases.h"
#include "TimeZone.h"
#include "posix/ClockHelper.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>

namespace {

using namespace replies;
using std::chrono::milliseconds;
using testing_support::ClockGuardLog;
using testing_support::ClockSetCall;
using testing_support::FakeNtpServer;
using testing_support::GoodReply;
using testing_support::ReadProcessStatus;
using testing_support::SetLocalClockAndReadAsked;

long long UtcMilliseconds(const ClockSetCall& call) {
  return call.utcSeconds * 1000 + call.nanoseconds / 1'000'000;
}

// ---- Splitting ----------------------------------------------------------------------------------

using split_cases::SplitCase;

class SplitLocalDateTimeTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLocalDateTimeTest, GivesTheCalendarFields) {
  split_cases::ExpectFields(SplitLocalDateTime(GetParam().t), GetParam().expected);
}

// The table is both backends' (SplitCases.h).
INSTANTIATE_TEST_SUITE_P(Values, SplitLocalDateTimeTest,
                         ::testing::ValuesIn(split_cases::kSplitCases), split_cases::CaseName);

// ---- Setting: what the helper is asked for ------------------------------------------------------

class SetLocalClockTest : public ::testing::Test {
protected:
  ClockGuardLog guard_;
};

struct ClockCase {
  const char* name;
  const char* zone;
  double t;
  long long utcMilliseconds;
};

std::ostream& operator<<(std::ostream& os, const ClockCase& c) { return os << c.name; }

class SetLocalClockTimeTest : public SetLocalClockTest,
                              public ::testing::WithParamInterface<ClockCase> {};

// The table's times are written as they were once (2004, 2021), and moved on by whole days to
// after the build's day, before which no time is set. A whole number of days keeps each
// fraction of a day exact: the day counts stay between 1990 and 2079, where they all have the
// same binary exponent.
const int kDaysOn = static_cast<int>(kEarliestUtcSeconds / 86'400 + 25'569 + 1 - 37'986);
constexpr long long kMillisecondsPerDay = 86'400'000;

// The zone is this process's: the helper is handed UTC, and its own environment is empty.
TEST_P(SetLocalClockTimeTest, AsksTheHelperForTheUtcTimeToTheMillisecond) {
  const ClockCase& c = GetParam();
  ScopedTimeZone zone(c.zone);
  EXPECT_EQ(SetLocalClockAndReadAsked(guard_, c.t + kDaysOn),
            c.utcMilliseconds + kDaysOn * kMillisecondsPerDay);
  const auto calls = guard_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().call, "clock_settime");
  EXPECT_TRUE(calls.back().systemTimeEffective);
  EXPECT_EQ(calls.back().environmentSize, 0);
}

// The bias is the one in force now (these zones have one all year round); ZoneTransitionTest
// has zones whose bias changes.
INSTANTIATE_TEST_SUITE_P(
    Values, SetLocalClockTimeTest,
    ::testing::Values(
        ClockCase{"TieGoesToEven", kZoneUtc, 37987.00146484375, 1072915326'562},
        ClockCase{"TieGoesUpToEven", kZoneUtc, 37987.00048828125, 1072915242'188},
        ClockCase{"JustBeforeMidnight", kZoneUtc, 37987.0 - 0.0001 * kSecondDays, 1072915200'000},
        ClockCase{"Ordinary", kZoneUtc, 44362.573266782405, 1623764730'250},
        ClockCase{"HalfHourZone", kZoneIndia, 37987.0, (1072915200 - 19800) * 1000LL},
        ClockCase{"OneHourEast", kZoneOneHourEast, 44378.5, (1625140800 - 3600) * 1000LL},
        ClockCase{"DaylightTimeInForce", kZoneAlwaysDaylight, 44211.5,
                  (1610712000 + 14400) * 1000LL}),
    [](const auto& info) { return std::string(info.param.name); });

// The build's day is the earliest time set; a moment before it is refused, and nothing reaches
// the clock.
TEST_F(SetLocalClockTest, SetsNoTimeBeforeTheBuildDay) {
  ScopedTimeZone zone(kZoneUtc);
  const double buildDay = static_cast<double>(kEarliestUtcSeconds / 86'400 + 25'569);
  EXPECT_EQ(SetLocalClockAndReadAsked(guard_, buildDay), kEarliestUtcSeconds * 1000);
  const auto before = guard_.Calls().size();
  EXPECT_FALSE(SetLocalClock(buildDay - 0.001 * kSecondDays));
  EXPECT_EQ(guard_.Calls().size(), before);
}

TEST_F(SetLocalClockTest, ReturnsFalseWhenTheSystemRefusesTheTime) {
  ClockGuardLog::FailNextCalls(true);
  EXPECT_FALSE(SetLocalClock(37987.0 + kDaysOn));
  ClockGuardLog::FailNextCalls(false);
  EXPECT_EQ(guard_.Calls().size(), 1u);
}

// The caller holds no capability in any set, before the call and after it: the right is the
// helper's alone. (A root process that empties its sets still starts a helper with every right,
// which the helper cuts down to the one it needs.)
TEST_F(SetLocalClockTest, TheCallerNeedsNoCapabilityAndGainsNone) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testing_support::DropAllCapabilities()) ::_exit(10);
    const auto before = ReadProcessStatus(::getpid());
    const bool set = SetLocalClock(37987.0 + kDaysOn);
    const auto after = ReadProcessStatus(::getpid());
    const auto none = [](const auto& s) {
      return s && s->inheritable == 0 && s->permitted == 0 && s->effective == 0 && s->ambient == 0;
    };
    ::_exit((set ? 0 : 1) | (none(before) ? 0 : 2) | (none(after) ? 0 : 4));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: not set, 2: a capability before, 4: one after, 10: setup";
  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].systemTimeEffective);
}

// ---- SyncClock
// -----------------------------------------------------------------------------------

class SyncClockTest : public SetLocalClockTest {
protected:
  void SetUp() override {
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
  server_.SetScript(
      [](const ReceivedRequest& r) { return std::vector<Outgoing>{WorkedExampleReply(r)}; });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client_.SyncClock());
  const auto took = std::chrono::ceil<milliseconds>(std::chrono::steady_clock::now() - start);

  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].systemTimeEffective);

  const long double v = static_cast<long double>(client_.OriginateTime()) + client_.ClockOffset() +
                        client_.PathDelay();
  const auto localMs =
      static_cast<long long>(std::nearbyint(static_cast<double>(v) * 86'400'000.0L));
  const long long expectedUtcMs = localMs - 25569LL * 86'400'000 - 330LL * 60'000;
  // The helper adds what passed from the computation to the setting, a part of the run.
  EXPECT_GE(UtcMilliseconds(calls[0]), expectedUtcMs);
  EXPECT_LE(UtcMilliseconds(calls[0]), expectedUtcMs + took.count());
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

  EXPECT_FALSE(client_.SyncClock());

  EXPECT_TRUE(guard_.Calls().empty());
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
  server_.SetScript(
      [](const ReceivedRequest& r) { return std::vector<Outgoing>{{GoodReply(r, 10.0)}}; });
  ClockGuardLog::FailNextCalls(true);
  EXPECT_FALSE(client_.SyncClock());
  ClockGuardLog::FailNextCalls(false);
  EXPECT_EQ(guard_.Calls().size(), 1u);
}

// ---- The helper's failures, with helpers of the test's own
// ------------------------------------------

// A folder with stand-in helpers, small shell scripts.
class FakeHelperTest : public SetLocalClockTest {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vesperon-fake-helper-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Helper(const std::string& body, mode_t mode = 0755) const {
    const auto path = dir_ / "vesperon-settime";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), mode);
    return path.string();
  }
  std::filesystem::path File(const char* name) const { return dir_ / name; }

  static constexpr clock_helper::Request kTime{{1'700'000'000, 0}, 0};
  static constexpr std::chrono::milliseconds kShortLimit{300};
  std::filesystem::path dir_;
};

// The answer "set" as the helper writes it, in printf's octal escapes.
constexpr char kAnswerSet[] = R"(printf '\002\000\000\000\000\000')";
// As the real helper does, a stand-in that answers reads the request first: one that answered
// and ended before the request was sent would find its caller's send refused.
constexpr char kReadRequest[] = "cat >/dev/null; ";

TEST_F(FakeHelperTest, AWellFormedAnswerAndACleanExitAreASuccess) {
  EXPECT_TRUE(AskClockHelper(Helper(std::string(kReadRequest) + kAnswerSet), kTime));
}

struct BadHelperCase {
  const char* name;
  const char* body;  // empty: no helper at all
  mode_t mode = 0755;
};

std::ostream& operator<<(std::ostream& os, const BadHelperCase& c) { return os << c.name; }

class BadHelperTest : public FakeHelperTest, public ::testing::WithParamInterface<BadHelperCase> {};

TEST_P(BadHelperTest, GivesFalseWithinTheBound) {
  const BadHelperCase& c = GetParam();
  const std::string helper = *c.body ? Helper(c.body, c.mode) : File("missing").string();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(AskClockHelper(helper, kTime, kShortLimit));
  EXPECT_LT(std::chrono::steady_clock::now() - start, kShortLimit + std::chrono::milliseconds(200));
  EXPECT_TRUE(guard_.Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, BadHelperTest,
    ::testing::Values(
        BadHelperCase{"Missing", ""}, BadHelperCase{"NotExecutable", "exit 0", 0644},
        BadHelperCase{"Garbage", "echo hello"}, BadHelperCase{"Silent", "exit 0"},
        BadHelperCase{"Refuses", R"(printf '\002\001\001\000\000\000'; exit 1)"},
        BadHelperCase{"AnswersSetButFails", R"(printf '\002\000\000\000\000\000'; exit 1)"},
        BadHelperCase{"AnswersTooMuch", R"(printf '\002\000\000\000\000\000\000')"},
        BadHelperCase{"FirstVersion", R"(printf '\001\000\000\000\000\000')"},
        BadHelperCase{"Dies", "kill -KILL $$"}, BadHelperCase{"Hangs", "exec sleep 30"},
        BadHelperCase{"AnswersThenHangs", R"(printf '\002\000\000\000\000\000'; exec sleep 30)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A helper that outlives the bound is killed and reaped: nothing of it is left running.
TEST_F(FakeHelperTest, AHangingHelperIsKilledAndReaped) {
  const auto pidFile = File("pid");
  const std::string helper = Helper("echo $$ > '" + pidFile.string() + "'; exec sleep 30");
  EXPECT_FALSE(AskClockHelper(helper, kTime, kShortLimit));
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// The helper starts with an environment of this process's making: of the preloads only the
// clock guard, and the guard's own variables; nothing else of the caller's.
TEST_F(FakeHelperTest, IsGivenOnlyTheClockGuardsVariables) {
  const std::string preload = std::getenv("LD_PRELOAD");
  const std::string guard = preload.substr(0, preload.find(':'));
  ASSERT_TRUE(guard.ends_with("/libvesperon_clock_guard.so")) << preload;
  ::setenv("LD_PRELOAD", ("/nowhere/libfirst.so " + guard + ":/nowhere/liblast.so").c_str(), 1);
  ::setenv("QT_PLUGIN_PATH", "/tmp", 1);
  const auto seen = File("environment");
  const bool set = AskClockHelper(
      Helper(std::string(kReadRequest) + "env > '" + seen.string() + "'; " + kAnswerSet), kTime);
  ::setenv("LD_PRELOAD", preload.c_str(), 1);
  ::unsetenv("QT_PLUGIN_PATH");
  EXPECT_TRUE(set);

  std::ifstream lines(seen);
  std::set<std::string> variables;
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("PWD=")) variables.insert(line);  // the shell's own
  EXPECT_EQ(variables, (std::set<std::string>{"LD_PRELOAD=" + guard,
                                              "VESPERON_CLOCK_LOG=" + guard_.Path().string()}));
}

// While the helper runs, its caller holds no capability either.
TEST_F(FakeHelperTest, TheCallerHoldsNoCapabilityWhileTheHelperRuns) {
  const auto seen = File("caller-status");
  const std::string helper =
      Helper(std::string(kReadRequest) + "grep -E '^Cap(Inh|Prm|Eff|Amb)' /proc/$PPID/status > '" +
             seen.string() + "'; " + kAnswerSet);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testing_support::DropAllCapabilities()) ::_exit(10);
    ::_exit(AskClockHelper(helper, kTime) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::ifstream lines(seen);
  std::string line;
  int sets = 0;
  while (std::getline(lines, line)) {
    ++sets;
    EXPECT_TRUE(line.ends_with("0000000000000000")) << line;
  }
  EXPECT_EQ(sets, 4);
}

}  // namespace
