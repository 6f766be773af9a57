// Conversions between NTP timestamps and LocalDateTime values, the time-zone bias, and the byte
// order of timestamp words.
#include "IdSNTP.h"
#include "TimeZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>

namespace {

// Decoded values hold whole milliseconds; one microsecond is a few ulps of a day count near 2036,
// and far below the millisecond that tells two results apart.
constexpr double kMicrosecondDays = kMillisecondDays / 1000.0;

// ---- Encoding -----------------------------------------------------------------------------------

struct EncodeCase {
  const char* name;
  const char* zone;
  double t;
  std::uint32_t seconds;
  std::uint32_t fraction;
};

std::ostream& operator<<(std::ostream& os, const EncodeCase& c) { return os << c.name; }

class EncodeNtpStampTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeNtpStampTest, GivesTheWords) {
  const EncodeCase& c = GetParam();
  ScopedTimeZone zone(c.zone);
  std::uint32_t seconds = 1, fraction = 1;
  EncodeNtpStamp(c.t, seconds, fraction);
  EXPECT_EQ(seconds, c.seconds);
  EXPECT_EQ(fraction, c.fraction);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, EncodeNtpStampTest,
    ::testing::Values(EncodeCase{"NewYear2004Utc", kZoneUtc, 37987.0, 3281904000u, 0u},
                      EncodeCase{"NewYear2004OneHourEast", kZoneOneHourEast, 37987.0, 3281900400u,
                                 0u},
                      EncodeCase{"HalfSecondIn1900", kZoneUtc, 2.00390625, 337u, 0x8000'0000u},
                      EncodeCase{"JustBeforeTheEraWraps", kZoneUtc, 49712.25, 4294965600u, 0u},
                      // Past 2036-02-07 06:28:16 UTC the seconds word counts from the start of era
                      // 1: v = 4294987200 gives 4294987200 - 2^32 = 19904.
                      EncodeCase{"NoonAfterTheEraWrap", kZoneUtc, 49712.5, 19904u, 0u},
                      EncodeCase{"NewYear2050", kZoneUtc, 54789.0, 438629504u, 0u},
                      EncodeCase{"NewYear2004AlwaysDaylight", kZoneAlwaysDaylight, 37987.0,
                                 3281904000u + 4 * 3600, 0u}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Decoding -----------------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  const char* zone;
  std::uint32_t seconds;
  std::uint32_t fraction;
  double expected;
  bool exact;  // the result must be this double exactly, not just the same millisecond
};

std::ostream& operator<<(std::ostream& os, const DecodeCase& c) { return os << c.name; }

class DecodeNtpStampTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeNtpStampTest, GivesTheLocalTime) {
  const DecodeCase& c = GetParam();
  ScopedTimeZone zone(c.zone);
  const double t = DecodeNtpStamp(c.seconds, c.fraction);
  if (c.exact) EXPECT_EQ(t, c.expected);
  else EXPECT_NEAR(t, c.expected, kMicrosecondDays);
}

constexpr double kEraOneStart = 2.0 + 4294967296.0 / 86400.0;  // 2036-02-07 06:28:16 UTC

INSTANTIATE_TEST_SUITE_P(
    Examples, DecodeNtpStampTest,
    ::testing::Values(
        DecodeCase{"NewYear2004Utc", kZoneUtc, 3281904000u, 0u, 37987.0, true},
        // Both words zero lie in era 1: the first moment of 2036-02-07 06:28:16 UTC.
        DecodeCase{"ZeroWordsAreTheStartOfEraOne", kZoneUtc, 0u, 0u, kEraOneStart, false},
        DecodeCase{"HalfSecondTruncatesTo499", kZoneUtc, 3281904000u, 0x8000'0000u,
                   37987.0 + 0.499 * kSecondDays, false},
        DecodeCase{"TopBitSetIsUnsigned", kZoneUtc, 0x8000'0000u, 0u, 2.0 + 2147483648.0 / 86400.0,
                   false},
        DecodeCase{"LastMomentOfEraZero", kZoneUtc, 0xFFFF'FFFFu, 0xFFFF'FFFFu,
                   2.0 + (4294967295.0 + 0.999) / 86400.0, false},
        DecodeCase{"FractionBelowOneMillisecond", kZoneUtc, 3281904000u, 4294967u, 37987.0, true},
        DecodeCase{"FractionOfOneMillisecond", kZoneUtc, 3281904000u, 4294968u,
                   37987.0 + kMillisecondDays, false},
        DecodeCase{"NewYear2004OneHourEast", kZoneOneHourEast, 3281904000u, 0u, 37987.0 + 1.0 / 24,
                   false},
        DecodeCase{"NewYear2004India", kZoneIndia, 3281904000u, 0u, 37987.0 + 5.5 / 24, false},
        DecodeCase{"NewYear2004AlwaysDaylight", kZoneAlwaysDaylight, 3281904000u, 0u,
                   37987.0 - 4.0 / 24, false},
        DecodeCase{"NewYear2050InEraOne", kZoneUtc, 438629504u, 0u, 54789.0, true},
        DecodeCase{"OneSecondIntoEraOne", kZoneUtc, 1u, 0u, kEraOneStart + kSecondDays, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Round trips --------------------------------------------------------------------------------

// A LocalDateTime holding whole milliseconds comes back the same or one millisecond earlier,
// never later. The era rule reads stamps between 1968-01-20 03:14:08 and 2104-02-26 09:42:23
// UTC, so that is where a round trip holds.
struct RoundTripCase {
  const char* name;
  double t;
};

std::ostream& operator<<(std::ostream& os, const RoundTripCase& c) { return os << c.name; }

class NtpRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(NtpRoundTripTest, LosesAtMostOneMillisecond) {
  ScopedTimeZone zone(kZoneCentralEurope);
  const double t = GetParam().t;
  std::uint32_t seconds = 0, fraction = 0;
  EncodeNtpStamp(t, seconds, fraction);
  const double back = DecodeNtpStamp(seconds, fraction);
  EXPECT_LE(back, t + kMicrosecondDays);
  EXPECT_GE(back, t - kMillisecondDays - kMicrosecondDays);
}

// n ms after the start of a day, written as days.
constexpr double Ms(double days, double ms) { return days + ms * kMillisecondDays; }

INSTANTIATE_TEST_SUITE_P(
    Values, NtpRoundTripTest,
    ::testing::Values(RoundTripCase{"EarlyIn1968", Ms(24858.0, 1)},
                      RoundTripCase{"UnixEpoch", Ms(25569.0, 0)},
                      RoundTripCase{"NewYear2004", Ms(37987.0, 999)},
                      RoundTripCase{"Summer2021", Ms(44362.0, 49'530'250)},
                      RoundTripCase{"LastMillisecondOfADay", Ms(45000.0, 86'399'999)},
                      RoundTripCase{"BeforeTheEraWrap", Ms(49712.0, 26'895'999)},
                      RoundTripCase{"AtTheEraWrap", Ms(49712.0, 26'896'000)},
                      RoundTripCase{"AfterTheEraWrap", Ms(49712.0, 26'896'500)},
                      RoundTripCase{"In2050", Ms(54789.0, 12'345)},
                      RoundTripCase{"In2100", Ms(73051.0, 43'200'123)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NtpEra, TheMomentTheEraWrapsRoundTrips) {
  ScopedTimeZone zone(kZoneUtc);
  std::uint32_t seconds = 1, fraction = 1;
  EncodeNtpStamp(kEraOneStart, seconds, fraction);
  const double back = DecodeNtpStamp(seconds, fraction);
  EXPECT_NEAR(back, kEraOneStart, kMillisecondDays + kMicrosecondDays);
  EXPECT_LE(back, kEraOneStart + kMicrosecondDays);
  // Just after the wrap the words are small again: era 1, not 68 years back.
  EncodeNtpStamp(kEraOneStart + 0.5 * kSecondDays, seconds, fraction);
  EXPECT_EQ(seconds, 0u);
  EXPECT_NEAR(fraction, 0x8000'0000u, 2.0);
  EXPECT_NEAR(DecodeNtpStamp(seconds, fraction), kEraOneStart + 0.499 * kSecondDays,
              kMicrosecondDays);
}

// ---- The bias -----------------------------------------------------------------------------------

struct BiasCase {
  const char* name;
  const char* zone;
  int minutes;
};

std::ostream& operator<<(std::ostream& os, const BiasCase& c) { return os << c.name; }

class UtcBiasTest : public ::testing::TestWithParam<BiasCase> {};

TEST_P(UtcBiasTest, IsUtcMinusLocalInDays) {
  const BiasCase& c = GetParam();
  ScopedTimeZone zone(c.zone);
  EXPECT_EQ(UtcBiasMinutes(), c.minutes);
  EXPECT_EQ(UtcBiasDays(), c.minutes / 1440.0);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, UtcBiasTest,
    ::testing::Values(BiasCase{"Utc", kZoneUtc, 0}, BiasCase{"OneHourEast", kZoneOneHourEast, -60},
                      BiasCase{"FiveHoursWest", "EST5", 300},
                      BiasCase{"HalfHourZone", kZoneIndia, -330},
                      BiasCase{"DaylightInForce", kZoneAlwaysDaylight, 240},
                      BiasCase{"DaylightTwoHoursEast", "AAA-1BBB-2,0/0,J365/25", -120}),
    [](const auto& info) { return std::string(info.param.name); });

// The bias in force now is used for every date: a winter date converted while daylight time
// is in force moves by the daylight bias.
TEST(UtcBias, IsTheOneInForceNotTheOneOfTheConvertedDate) {
  ScopedTimeZone zone(kZoneAlwaysDaylight);
  std::uint32_t seconds = 0, fraction = 0;
  EncodeNtpStamp(37987.0, seconds, fraction);  // 2004-01-01, a winter date
  EXPECT_EQ(seconds, 3281904000u + 4 * 3600);
}

// ---- Byte order ---------------------------------------------------------------------------------

TEST(SwapBytes32, ReversesTheFourBytes) {
  struct {
    std::uint32_t in, out;
  } const cases[] = {{0xC39DE180u, 0x80E19DC3u},
                     {0x01020304u, 0x04030201u},
                     {0u, 0u},
                     {0xFFFFFFFFu, 0xFFFFFFFFu},
                     {0x000000FFu, 0xFF000000u}};
  for (const auto& c : cases) {
    EXPECT_EQ(SwapBytes32(c.in), c.out) << std::hex << c.in;
    EXPECT_EQ(SwapBytes32(c.out), c.in) << std::hex << c.out;
  }
}

}  // namespace
