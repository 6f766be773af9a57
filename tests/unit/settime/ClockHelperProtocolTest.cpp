// The clock helper's wire format as values: a request read back as it was written, the times
// it may carry, and the time the helper sets for a request at a given moment of the boot clock.
// Times count from the earliest the clock is set to, the start of the build's day.
#include "ClockHelperProtocol.h"
#include "EarliestTime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <ostream>
#include <variant>

namespace {

using clock_helper::Request;
using clock_helper::UtcTime;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kLongestAge = clock_helper::kLongestAge.count();

// `seconds` after the earliest time the clock is set to.
UtcTime Later(std::int64_t seconds, std::uint32_t nanoseconds = 0) {
  return {kEarliestUtcSeconds + seconds, nanoseconds};
}

TEST(ClockHelperRequest, ReadsBackAsWritten) {
  const Request request{Later(86'400, 123'456'789), -5 * kSecond};
  const auto bytes = clock_helper::EncodeRequest(request);
  EXPECT_EQ(bytes[0], 2);
  const auto decoded = clock_helper::DecodeRequest(bytes);
  ASSERT_TRUE(std::holds_alternative<Request>(decoded));
  EXPECT_EQ(std::get<Request>(decoded), request);
}

// From the start of the build's day to the kernel's limit, and nothing outside.
TEST(ClockHelperRequest, CarriesOnlyTimesFromTheBuildDayOn) {
  const auto decodes = [](UtcTime time) {
    const auto decoded = clock_helper::DecodeRequest(clock_helper::EncodeRequest({time, 0}));
    return std::holds_alternative<Request>(decoded) ? 0 : std::get<int>(decoded);
  };
  EXPECT_EQ(decodes(Later(0)), 0);
  EXPECT_EQ(decodes(Later(-1, 999'999'999)), EINVAL);
  EXPECT_EQ(decodes({0, 0}), EINVAL);
  EXPECT_EQ(decodes({clock_helper::kLatestSeconds - 1, 999'999'999}), 0);
  EXPECT_EQ(decodes({clock_helper::kLatestSeconds, 0}), EINVAL);
  EXPECT_EQ(decodes(Later(0, 1'000'000'000)), EINVAL);
}

struct AgeCase {
  const char* name;
  Request request;
  std::int64_t now;
  std::variant<UtcTime, int> expected;
};

std::ostream& operator<<(std::ostream& os, const AgeCase& c) { return os << c.name; }

class TimeToSetTest : public ::testing::TestWithParam<AgeCase> {};

TEST_P(TimeToSetTest, AddsTheAgeOrRefuses) {
  const AgeCase& c = GetParam();
  EXPECT_EQ(clock_helper::TimeToSet(c.request, c.now), c.expected);
}

const UtcTime kTime = Later(1'000, 900'000'000);
constexpr std::int64_t kMoment = 1'000 * kSecond;

INSTANTIATE_TEST_SUITE_P(
    Ages, TimeToSetTest,
    ::testing::Values(
        AgeCase{"TrueNow", {kTime, kMoment}, kMoment, kTime},
        AgeCase{"OneAndAHalfMilliseconds",
                {kTime, kMoment},
                kMoment + 1'500'000,
                Later(1'000, 901'500'000)},
        AgeCase{"CarriesIntoTheSeconds",
                {kTime, kMoment},
                kMoment + 200'000'000,
                Later(1'001, 100'000'000)},
        AgeCase{"AsOldAsMayBe", {kTime, kMoment}, kMoment + kLongestAge, Later(1'005, 900'000'000)},
        AgeCase{"ANanosecondTooOld", {kTime, kMoment}, kMoment + kLongestAge + 1, ETIME},
        AgeCase{"ANanosecondInTheFuture", {kTime, kMoment}, kMoment - 1, EINVAL},
        AgeCase{"TheEarliestMoment", {kTime, INT64_MIN}, INT64_MAX, ETIME},
        AgeCase{"TheLatestMoment", {kTime, INT64_MAX}, INT64_MIN, EINVAL},
        AgeCase{"AgesToTheKernelsLimit",
                {{clock_helper::kLatestSeconds - 1, 999'999'999}, kMoment},
                kMoment + 1,
                EINVAL}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
