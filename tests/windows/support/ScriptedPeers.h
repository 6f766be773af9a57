// The fake servers the Windows query tests ask, one scripted answer per port of 127.0.0.1. They
// run as a native Linux program beside wine (NtpPeers.cpp): a server bound inside wine would
// answer from 0.0.0.0, not from the address it was asked at.
#pragma once

#include "RunCases.h"

#include <cstddef>
#include <cstdint>

namespace scripted_peers {

enum Port : std::uint16_t {
  kGood = 12300,             // a good reply from the real time
  kTenSecondsAhead = 12301,  // the worked example: 10 s ahead, 80 ms round trip
  kSilent = 12303,           // never answers
  kForgedFirst = 12306,      // a forged reply from 127.0.0.2 first, then the good one
};

// The replies of the query tests' table (tests/unit/time/ReplyCases.h), each kind on a port of
// its own: kReplyPort + the kind (reply_cases::Reply, from 0), and the oversized replies of its
// sizes: kOversizedPort + the size's place in kOversizedSizes.
inline constexpr std::uint16_t kReplyPort = 12320;
inline constexpr std::uint16_t kOversizedPort = 12350;

// The synchronization run's servers: all on one port, each on an address of its own, so that a
// list file names each server by its address alone (as a user's list does) and the requests
// each one saw tell which rows a run asked.
namespace run {

inline constexpr std::uint16_t kPort = 12310;
// Asked with a server's address as text, answers with the number of requests that server has
// seen so far, in decimal.
inline constexpr std::uint16_t kCountPort = 12311;

// The kinds of server of the run's cases (tests/unit/app/RunCases.h); what each sends is
// RunScripts.h there.
using run_cases::Answer;

struct Server {
  const char* ip;
  Answer answer;
};

// Enough of each kind for a list that names no server twice.
inline constexpr Server kServers[] = {
    {"127.0.0.10", Answer::Good},
    {"127.0.0.11", Answer::Good},
    {"127.0.0.12", Answer::Good},
    {"127.0.0.20", Answer::Reject},
    {"127.0.0.21", Answer::Reject},
    {"127.0.0.22", Answer::Reject},
    {"127.0.0.30", Answer::Raise},
    {"127.0.0.31", Answer::Raise},
    {"127.0.0.40", Answer::Delayed},
    {"127.0.0.50", Answer::Silent},
    {"127.0.0.60", Answer::TenSecondsAhead},
    {"127.0.0.70", Answer::BeforeTheBuild},
};

// The address of the n-th server (from 0) that answers so; nullptr when there are not that many.
constexpr const char* Address(Answer answer, std::size_t n) {
  for (const Server& server : kServers)
    if (server.answer == answer && n-- == 0) return server.ip;
  return nullptr;
}

}  // namespace run

}  // namespace scripted_peers
