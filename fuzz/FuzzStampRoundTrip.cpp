// Local time -> NTP timestamp -> local time, for whole-millisecond times in the range the
// decoder reads (UTC 1968-01-20 03:14:08 to 2104-02-26 09:42:24) and in several time zones.
// The time that comes back is never later than the one encoded, and at most 1 ms earlier, in
// both eras: past 2036-02-07 06:28:16 UTC the seconds word counts from that moment.
// "Later" is judged in milliseconds: the decoder builds its double as (s + ms) / 86400 + 2 while
// the local clock builds whole days + ms of the day / 86400000, so the same millisecond can come
// back one unit in the last place above the input (seen at 1971-04-27 16:21:05.664 UTC).
#include "IdSNTP.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kFirstMs = 2'147'483'648'000;  // 2^31 s after 1900-01-01 00:00 UTC
constexpr std::int64_t kEndMs = 6'442'450'944'000;    // 3 * 2^31 s

// Zones as TZ strings: UTC, one hour east, a zone with daylight time, the far east and west,
// and a half-hour zone.
const char* const kZones[] = {"UTC0",     "UTC-1",   "EST5EDT,M3.2.0,M11.1.0",
                              "<+14>-14", "<-12>12", "<+0530>-5:30"};
int currentZone = -1;

void UseZone(int zone) {
  if (zone == currentZone) return;
  setenv("TZ", kZones[zone], 1);
  tzset();
  currentZone = zone;
}

// A LocalDateTime built the way the local clock builds one: whole days plus the milliseconds of
// the day over the day's length.
double LocalDays(std::int64_t localMsSince1900) {
  const std::int64_t days = localMsSince1900 / kMsPerDay;  // positive here
  const std::int64_t msOfDay = localMsSince1900 % kMsPerDay;
  return static_cast<double>(days + 2) +
         static_cast<double>(msOfDay) / static_cast<double>(kMsPerDay);
}

std::int64_t NearestMsSince1900(double localDays) {
  return std::llround((static_cast<long double>(localDays) - 2.0L) * kMsPerDay);
}

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  UseZone(data[0] % (sizeof kZones / sizeof kZones[0]));
  std::uint64_t pick;
  std::memcpy(&pick, data + 1, sizeof pick);
  const std::int64_t utcMs = kFirstMs + static_cast<std::int64_t>(pick % (kEndMs - kFirstMs));
  const std::int64_t biasMs =
      std::int64_t{60'000} * static_cast<std::int64_t>(std::llround(UtcBiasDays() * 1440.0));
  const std::int64_t localMs = utcMs - biasMs;
  const double t = LocalDays(localMs);

  std::uint32_t seconds = 0;
  std::uint32_t fraction = 0;
  EncodeNtpStamp(t, seconds, fraction);
  const double back = DecodeNtpStamp(seconds, fraction);

  const std::int64_t lost = localMs - NearestMsSince1900(back);
  Require(lost == 0 || lost == 1);
  Require(back <= t || lost == 0);
  return 0;
}
