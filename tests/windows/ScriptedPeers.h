// The fake servers the Windows query tests ask, one scripted answer per port of 127.0.0.1. They
// run as a native Linux program beside wine (NtpPeers.cpp): a server bound inside wine would
// answer from 0.0.0.0, not from the address it was asked at.
#pragma once

#include <cstdint>

namespace scripted_peers {

enum Port : std::uint16_t {
  kGood = 12300,           // a good reply from the real time
  kTenSecondsAhead = 12301,// the worked example: 10 s ahead, 80 ms round trip
  kOversized = 12302,      // a good reply padded to 49 bytes
  kSilent = 12303,         // never answers
  kShort = 12304,          // 47 bytes
  kLeapAlarm = 12305,      // leap indicator 3
  kForgedFirst = 12306,    // a forged reply from 127.0.0.2 first, then the good one
};

}  // namespace scripted_peers
