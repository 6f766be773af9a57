#include "IdSNTP.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

class ZoneFixture : public ::testing::Test {
protected:
  void UseZone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
};

using NtpTimestamp = ZoneFixture;

TEST_F(NtpTimestamp, EncodesTheNewYear2004InUtc) {
  UseZone("UTC0");
  std::uint32_t s = 0, f = 0;
  EncodeNtpStamp(37987.0, s, f);
  EXPECT_EQ(s, 3281904000u);
  EXPECT_EQ(f, 0u);
}

}  // namespace
