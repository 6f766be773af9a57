// The rule both systems' TLS clients judge a verified chain's times by, at the edges that matter:
// the period's two ends, and a clock before the build's date (kEarliestUtcSeconds), which is
// known to be wrong.
#include "CertificateTime.h"
#include "EarliestTime.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

// Seconds in a day. Every case below sits whole days off the floor, give or take one second at the
// period's edges.
constexpr std::int64_t kDay = 86'400;
// Cases are placed around the build's earliest time, so the rule's separate handling of a clock
// before it is reached.
const std::int64_t kFloor = kEarliestUtcSeconds;

// One row: the chain's period, the clock reading in seconds, and whether the rule must accept that
// pair.
struct Case {
  const char* name;
  ValidityPeriod chain;
  std::int64_t now;
  bool acceptable;
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Both ends of a period count as inside it, and a period whose start lies after its end accepts
// nothing whatever the clock says. With the clock before the floor, a chain passes only if it ends
// strictly after the floor, so one ending exactly at kFloor fails. A clock reading exactly kFloor
// is not before the build, so a chain beginning a day later is refused.
const Case kCases[] = {
    {"inside", {kFloor + kDay, kFloor + 90 * kDay}, kFloor + 10 * kDay, true},
    {"at its first second", {kFloor + kDay, kFloor + 90 * kDay}, kFloor + kDay, true},
    {"at its last second", {kFloor + kDay, kFloor + 90 * kDay}, kFloor + 90 * kDay, true},
    {"a second before it", {kFloor + kDay, kFloor + 90 * kDay}, kFloor + kDay - 1, false},
    {"a second after it", {kFloor + kDay, kFloor + 90 * kDay}, kFloor + 90 * kDay + 1, false},
    {"years after it", {kFloor + kDay, kFloor + 90 * kDay}, kFloor + 3 * 365 * kDay, false},
    {"an empty period", {kFloor + 9 * kDay, kFloor + kDay}, kFloor + 5 * kDay, false},
    // A clock before the build: a chain that begins later is taken, if it ends after the floor.
    {"a clock before the build, a chain beginning later",
     {kFloor + kDay, kFloor + 90 * kDay},
     kFloor - 400 * kDay,
     true},
    {"a clock before the build, a chain it lies in",
     {kFloor - 500 * kDay, kFloor + 90 * kDay},
     kFloor - 400 * kDay,
     true},
    {"a clock before the build, a chain ending before the floor",
     {kFloor - 500 * kDay, kFloor - kDay},
     kFloor - 400 * kDay,
     false},
    {"a clock before the build, a chain ending at the floor",
     {kFloor - 500 * kDay, kFloor},
     kFloor - 400 * kDay,
     false},
    {"a clock before the build, an empty period",
     {kFloor + 9 * kDay, kFloor + kDay},
     kFloor - 400 * kDay,
     false},
    {"a clock at the floor is judged as any other",
     {kFloor + kDay, kFloor + 90 * kDay},
     kFloor,
     false},
};

class CertificateTimeTest : public ::testing::TestWithParam<Case> {};

TEST_P(CertificateTimeTest, JudgesTheChainsTimesByThisClock) {
  const Case& c = GetParam();
  EXPECT_EQ(CertificateTimeAcceptable(c.chain, c.now), c.acceptable);
}

// Test names keep only a case name's letters and digits, so "a second before it" becomes
// "asecondbeforeit". gtest rejects other characters in parameter names.
INSTANTIATE_TEST_SUITE_P(Times, CertificateTimeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string name;
                           // The cast keeps isalnum defined for bytes above 127 where char is
                           // signed.
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// Within intersects two periods. A default ValidityPeriod spans all of time and leaves leaf as it
// is. {100,200} within {150,400} gives {150,200}. The disjoint {300,400} gives an empty period
// that contains nothing.
TEST(ValidityPeriodTest, WithinIsWhereBothPeriodsHold) {
  const ValidityPeriod leaf{100, 200};
  EXPECT_EQ(leaf.Within(ValidityPeriod{}), leaf) << "all of time changes nothing";
  EXPECT_EQ(leaf.Within({150, 400}), (ValidityPeriod{150, 200}));
  EXPECT_TRUE(leaf.Within({300, 400}).Empty());
  EXPECT_FALSE(leaf.Within({300, 400}).Contains(150));
}

// Both ends of the period and the clock reading are written as UTC dates and times to the second.
TEST(CertificateTimeTextTest, SaysThePeriodAndTheClockInUtc) {
  EXPECT_EQ(CertificateTimeText({1'796'083'200, 1'803'859'199}, 1'935'000'000),
            "valid from 2026-12-01 00:00:00 to 2027-02-28 23:59:59 UTC, this computer's clock "
            "reads 2031-04-26 20:00:00 UTC");
}

}  // namespace
