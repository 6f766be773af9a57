/*
 * Checks a certificate chain's validity period against this machine's clock and words a refusal.
 * CertificateTimeAcceptable makes the decision, and CertificateTimeText prints the same period and
 * clock reading through UtcText, which names the open ends of a default period instead of
 * formatting them.
 */
#include "CertificateTime.h"

#include "EarliestTime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// YYYY-MM-DD HH:MM:SS of UTC seconds; the ends of all of time as words.
std::string UtcText(std::int64_t seconds) {
  // The sentinel ends of a default ValidityPeriod are named as words, not formatted as dates.
  if (seconds == std::numeric_limits<std::int64_t>::min()) return "the beginning";
  if (seconds == std::numeric_limits<std::int64_t>::max()) return "the end of time";
  using namespace std::chrono;
  const sys_seconds when{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(when);
  const year_month_day date{day};
  // The time of day since midnight. Flooring to days rounds toward the past, so -1 gives
  // 1969-12-31 23:59:59.
  const hh_mm_ss<std::chrono::seconds> clock{when - day};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return text;
}

}  // namespace

ValidityPeriod ValidityPeriod::Within(const ValidityPeriod& other) const {
  return {std::max(notBefore, other.notBefore), std::min(notAfter, other.notAfter)};
}

bool CertificateTimeAcceptable(const ValidityPeriod& chain, std::int64_t now) {
  // An empty intersection always fails. Otherwise only the period's end is compared against the
  // floor.
  if (now < kEarliestUtcSeconds) return !chain.Empty() && chain.notAfter > kEarliestUtcSeconds;
  return chain.Contains(now);
}

std::string CertificateTimeText(const ValidityPeriod& chain, std::int64_t now) {
  return "valid from " + UtcText(chain.notBefore) + " to " + UtcText(chain.notAfter) +
         " UTC, this computer's clock reads " + UtcText(now) + " UTC";
}
