// When a server's certificates may be used, judged by this machine's clock: the one rule both
// systems' TLS clients apply to a chain whose signatures and name have verified.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

// A span of UTC seconds since 1970, both ends included; the default is all of time.
struct ValidityPeriod {
  std::int64_t notBefore = std::numeric_limits<std::int64_t>::min();
  std::int64_t notAfter = std::numeric_limits<std::int64_t>::max();

  bool Contains(std::int64_t utcSeconds) const {
    return notBefore <= utcSeconds && utcSeconds <= notAfter;
  }
  // The part of this period that lies in other too (empty when they do not meet).
  ValidityPeriod Within(const ValidityPeriod& other) const;
  bool Empty() const { return notBefore > notAfter; }

  friend bool operator==(const ValidityPeriod&, const ValidityPeriod&) = default;
};

// Whether a chain whose certificates are all valid within `chain` is taken when this machine's
// clock reads `now`: inside the period; or, while the clock reads a time before the program was
// built (kEarliestUtcSeconds), which it then certainly does not, whenever the period ends after
// that floor, however late it begins (the clock of a machine whose battery died must not keep
// the authenticated servers from correcting it).
bool CertificateTimeAcceptable(const ValidityPeriod& chain, std::int64_t now);

// "valid from 2026-12-01 00:00:00 to 2027-03-01 23:59:59 UTC, this computer's clock reads
// 2031-05-04 10:00:00 UTC": what a refusal by CertificateTimeAcceptable says.
std::string CertificateTimeText(const ValidityPeriod& chain, std::int64_t now);
