// Setting the clock on Windows: the token's system-time privilege enabled for SetLocalTime and
// put back after, the time given to the system, and the zone and error texts the system gives.
// SetLocalTime itself is the hook's (ClockHook.h): the machine's clock is never asked.
#include "ClockHook.h"
#include "Exceptions.h"
#include "IdSNTP.h"
#include "SocketErrors.h"
#include "SplitCases.h"

#include <gtest/gtest.h>

namespace {

using clock_hook::SetSystemTimePrivilege;

class SetLocalClockWindowsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(clock_hook::Installed());
    clock_hook::ClearCalls();
    clock_hook::AnswerSuccess(false);
  }
  void TearDown() override { clock_hook::AnswerSuccess(false); }
};

TEST_F(SetLocalClockWindowsTest, EnablesThePrivilegeForTheCallAndPutsItBack) {
  ASSERT_TRUE(SetSystemTimePrivilege(false));
  ASSERT_FALSE(clock_hook::SystemTimePrivilegeEnabled());
  clock_hook::AnswerSuccess(true);
  EXPECT_TRUE(SetLocalClock(37987.00146484375));
  const auto calls = clock_hook::Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].privilegeEnabled);
  EXPECT_FALSE(clock_hook::SystemTimePrivilegeEnabled());
}

TEST_F(SetLocalClockWindowsTest, LeavesAnEnabledPrivilegeEnabled) {
  ASSERT_TRUE(SetSystemTimePrivilege(true));
  EXPECT_FALSE(SetLocalClock(37987.0));
  ASSERT_EQ(clock_hook::Calls().size(), 1u);
  EXPECT_TRUE(clock_hook::SystemTimePrivilegeEnabled());
  ASSERT_TRUE(SetSystemTimePrivilege(false));
}

// The local time as the system is given it: the calendar fields of the Linux suite's splitting
// table (tests/unit/time/SplitCases.h), rounded to the millisecond with ties to the even one.
class SetLocalTimeFieldsTest : public SetLocalClockWindowsTest,
                               public ::testing::WithParamInterface<split_cases::SplitCase> {};

TEST_P(SetLocalTimeFieldsTest, GivesTheSystemTheCalendarFieldsOfTheLocalTime) {
  clock_hook::AnswerSuccess(true);
  ASSERT_TRUE(SetLocalClock(GetParam().t));
  const auto calls = clock_hook::Calls();
  ASSERT_EQ(calls.size(), 1u);
  split_cases::ExpectFields(calls[0].time, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, SetLocalTimeFieldsTest,
                         ::testing::ValuesIn(split_cases::kSplitCases), split_cases::CaseName);

TEST_F(SetLocalClockWindowsTest, IsFalseWhenTheSystemRefusesTheTime) {
  EXPECT_FALSE(SetLocalClock(37987.0));
  EXPECT_EQ(clock_hook::Calls().size(), 1u);
}

// ---- The bias from the zone answer ------------------------------------------------------------

struct ZoneCase {
  const char* name;
  clock_hook::ZoneAnswer answer;
  int minutes;
};

class ZoneAnswerTest : public ::testing::TestWithParam<ZoneCase> {
protected:
  void TearDown() override { clock_hook::SetZoneAnswer(std::nullopt); }
};

TEST_P(ZoneAnswerTest, GivesTheBiasOfTheRuleInForce) {
  clock_hook::SetZoneAnswer(GetParam().answer);
  EXPECT_EQ(UtcBiasMinutes(), GetParam().minutes);
  EXPECT_EQ(UtcBiasDays(), GetParam().minutes / 1440.0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ZoneAnswerTest,
    ::testing::Values(
        ZoneCase{"UnknownTakesTheBiasAlone", {TIME_ZONE_ID_UNKNOWN, 300, 7, -60}, 300},
        ZoneCase{"StandardAddsTheStandardBias", {TIME_ZONE_ID_STANDARD, 300, 15, -60}, 315},
        ZoneCase{"DaylightAddsTheDaylightBias", {TIME_ZONE_ID_DAYLIGHT, -60, 0, -60}, -120}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZoneAnswerFailure, RaisesTheSystemTextOfTheLastError) {
  clock_hook::SetZoneAnswer(
      clock_hook::ZoneAnswer{TIME_ZONE_ID_INVALID, 0, 0, 0, ERROR_ACCESS_DENIED});
  try {
    UtcBiasMinutes();
    ADD_FAILURE() << "no exception for a failed zone call";
  } catch (const EIdException& e) {
    EXPECT_EQ(e.Message(), SystemErrorText(ERROR_ACCESS_DENIED));
  }
  clock_hook::SetZoneAnswer(std::nullopt);
}

TEST(ZoneAnswerFailure, NoAnswerAsksTheSystem) {
  // wine takes the zone from TZ, which the harness sets to UTC.
  EXPECT_EQ(UtcBiasMinutes(), 0);
}

// ---- Texts --------------------------------------------------------------------------------------

TEST(SystemErrorText, IsTheSystemsTextWithoutItsTrailingFullStopAndLineBreak) {
  const std::string text = SystemErrorText(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '.');
  EXPECT_GT(static_cast<unsigned char>(text.back()), ' ');
}

TEST(SocketErrorText, ComesFromTheProgramsOwnTable) {
  EXPECT_EQ(EIdSocketError(WSAEMSGSIZE).Message(), "Socket Error # 10040\r\nMessage too long.");
  EXPECT_EQ(EIdSocketError(WSAETIMEDOUT).Message(),
            "Socket Error # 10060\r\nConnection timed out.");
  EXPECT_EQ(EIdSocketError(WSAHOST_NOT_FOUND).Message(), "Socket Error # 11001\r\nHost not found.");
}

}  // namespace
