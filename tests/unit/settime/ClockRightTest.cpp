// The helper's one privileged act, in this process: CAP_SYS_TIME raised only around the call and
// put back on every path, the rest of the rights given up at start, and the audit line's words.
#include "Capabilities.h"
#include "ClockGuard.h"
#include "ProcessStatus.h"
#include "CapabilityState.h"
#include "SetClock.h"
#include "AuditLine.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

namespace {

using testing_support::ClockGuardLog;

constexpr clock_helper::UtcTime kTime{1'072'915'200, 0};  // 2004-01-01 00:00:00 UTC

class ClockRightTest : public ::testing::Test {
protected:
  void SetUp() override { before_ = SystemTimeRightNow(); }
  void TearDown() override { SetSystemTimeRight(before_); }

  ClockGuardLog guard_;
  SystemTimeRight before_;
};

// Runs `body` in a child process, for changes to the capability sets that cannot be undone;
// the child's exit code.
template <typename Body>
int InChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ClockRightEffectiveTest : public ClockRightTest,
                                public ::testing::WithParamInterface<bool> {};

// Whatever the effective set held before, the right is effective during the call and the set
// is as it was afterwards.
TEST_P(ClockRightEffectiveTest, IsEffectiveOnlyDuringTheCall) {
  const SystemTimeRight start{true, GetParam()};
  ASSERT_TRUE(SetSystemTimeRight(start));
  const CapabilityCallCount callsBefore = CapabilityCalls();

  EXPECT_EQ(SetRealtimeClock(kTime), 0);

  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].systemTimeEffective);
  EXPECT_EQ(calls[0].utcSeconds, kTime.seconds);
  EXPECT_EQ(SystemTimeRightNow(), start);
  // One read of the state, one raise, one restore.
  EXPECT_EQ(CapabilityCalls(),
            (CapabilityCallCount{callsBefore.getProc + 1, callsBefore.setProc + 2}));
}

TEST_P(ClockRightEffectiveTest, IsPutBackWhenTheSystemRefusesTheTime) {
  const SystemTimeRight start{true, GetParam()};
  ASSERT_TRUE(SetSystemTimeRight(start));
  ClockGuardLog::FailNextCalls(true);

  EXPECT_EQ(SetRealtimeClock(kTime), EPERM);

  ClockGuardLog::FailNextCalls(false);
  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].systemTimeEffective);
  EXPECT_EQ(SystemTimeRightNow(), start);
}

INSTANTIATE_TEST_SUITE_P(EffectiveBefore, ClockRightEffectiveTest, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "Effective" : "NotEffective";
                         });

// Without the right in the permitted set the clock is never asked.
TEST_F(ClockRightTest, WithoutThePermittedRightIsRefusedAndNeverAsks) {
  const int code = InChild([] {
    if (!SetSystemTimeRight({false, false})) return 10;
    const int error = SetRealtimeClock(kTime);
    const bool unchanged = SystemTimeRightNow() == SystemTimeRight{false, false};
    return (error == EPERM ? 0 : 1) | (unchanged ? 0 : 2);
  });
  EXPECT_EQ(code, 0) << "1: not refused with EPERM, 2: capabilities changed, 10: setup";
  EXPECT_TRUE(guard_.Calls().empty());
}

// Started by root, the helper holds every right; it keeps CAP_SYS_TIME permitted and nothing else.
// Started without the right, it keeps nothing at all.
TEST_F(ClockRightTest, KeepsOnlyThePermittedRightToSetTheTime) {
  const auto keeps = [](std::uint64_t expectedPermitted) {
    if (!KeepOnlyPermittedSystemTime()) return 1;
    const auto s = testing_support::ReadProcessStatus(::getpid());
    if (!s) return 2;
    return s->permitted == expectedPermitted && s->effective == 0 && s->inheritable == 0 &&
                   s->ambient == 0
               ? 0
               : 3;
  };
  EXPECT_EQ(InChild([&] { return keeps(testing_support::CapabilityBit(CAP_SYS_TIME)); }), 0);
  EXPECT_EQ(InChild([&] {
              if (!SetSystemTimeRight({false, false})) return 10;
              return keeps(0);
            }),
            0);
}

// ---- The audit line
// --------------------------------------------------------------------------------

struct AuditCase {
  const char* name;
  AuditRecord record;
  const char* line;
};

std::ostream& operator<<(std::ostream& os, const AuditCase& c) { return os << c.name; }

class AuditLineTest : public ::testing::TestWithParam<AuditCase> {};

TEST_P(AuditLineTest, TellsWhoChangedWhatToWhat) {
  EXPECT_EQ(AuditLine(GetParam().record), GetParam().line);
}

constexpr clock_helper::UtcTime kBefore{1'765'899'601, 123'999'999};  // 2025-12-16 15:40:01.123 UTC
const std::string kAlice = UidCaller(1000, "alice");

INSTANTIATE_TEST_SUITE_P(
    Records, AuditLineTest,
    ::testing::Values(
        AuditCase{"Set",
                  {kAlice, kBefore, clock_helper::UtcTime{1'765'899'611, 456'000'000}, 0},
                  "uid 1000 (alice) set the clock from 2025-12-16 15:40:01.123 UTC to "
                  "2025-12-16 15:40:11.456 UTC"},
        AuditCase{"Refused",
                  {kAlice, kBefore, clock_helper::UtcTime{0, 0}, EPERM},
                  "uid 1000 (alice) was refused setting the clock from 2025-12-16 15:40:01.123 UTC "
                  "to 1970-01-01 00:00:00.000 UTC: Operation not permitted"},
        // The latest time there is, and a reason the Windows C library has no words for.
        AuditCase{"TooOld",
                  {kAlice, kBefore, clock_helper::UtcTime{8'277'292'035, 999'999'999}, ETIME},
                  "uid 1000 (alice) was refused setting the clock from 2025-12-16 15:40:01.123 UTC "
                  "to 2232-04-18 23:47:15.999 UTC: Timer expired"},
        // The helper's own refusal, in its own words.
        AuditCase{"Unrecorded",
                  {kAlice, kBefore, clock_helper::UtcTime{1'765'899'611, 456'000'000},
                   clock_helper::kUnrecorded},
                  "uid 1000 (alice) was refused setting the clock from 2025-12-16 15:40:01.123 UTC "
                  "to 2025-12-16 15:40:11.456 UTC: no system log took the line before the change"},
        AuditCase{"Malformed",
                  {kAlice, kBefore, std::nullopt, EBADMSG},
                  "uid 1000 (alice) was refused: malformed request (Bad message)"},
        AuditCase{"OtherVersion",
                  {"DESKTOP\\alice", kBefore, std::nullopt, EPROTONOSUPPORT},
                  "DESKTOP\\alice was refused: malformed request (Protocol not supported)"},
        AuditCase{"UnknownUser",
                  {UidCaller(4242, ""), kBefore, std::nullopt, EINVAL},
                  "uid 4242 (unknown) was refused: malformed request (Invalid argument)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
