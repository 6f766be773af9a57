// What the time-security suites expect of the client after one query, for the Linux runner and
// the one under wine alike: one place, so that both systems are held to the same checks.
#pragma once

#include "IdSNTP.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace nts_expect {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline double Seconds(double days) { return days * 86400.0; }

// An authenticated answer with the server's real time. The local clock may be read to the
// millisecond only (Windows), hence the margin beside half the path's delay.
inline void AuthenticatedRealTime(const TIdSNTP& client, const char* label) {
  EXPECT_EQ(client.LastOutcome(), QueryOutcome::Accepted) << client.LastNtsFailureText();
  EXPECT_TRUE(client.LastAuthenticated());
  const double offset = Seconds(client.ClockOffset()), delay = Seconds(client.PathDelay());
  std::printf("%s: offset %+.6f s, delay %.6f s, stratum %d\n", label, offset, delay,
              client.LastStratum());
  EXPECT_LE(std::abs(offset), 0.0015 + delay / 2);
}

// How a row's query is to fail.
struct RowFailure {
  NtsFailure failure;
  int limitMs;                      // the row's receive limit
  bool takesTheWholeLimit = false;  // a server that stays silent is waited for to the end
  std::string textHas;              // part of the failure's text
};

// The query that gave result and took so long failed like a server that did not answer: no
// time, within the row's limit, nothing authenticated.
inline void FailedRow(const TIdSNTP& client, double result, milliseconds took,
                      const RowFailure& expected) {
  EXPECT_EQ(result, 0.0);
  EXPECT_EQ(client.LastOutcome(), QueryOutcome::NoReply);
  EXPECT_EQ(client.LastNtsFailure(), expected.failure);
  EXPECT_NE(client.LastNtsFailureText().find(expected.textHas), std::string::npos)
      << client.LastNtsFailureText();
  EXPECT_FALSE(client.LastAuthenticated());
  EXPECT_LT(took, milliseconds(expected.limitMs + 500));
  if (expected.takesTheWholeLimit) {
    EXPECT_GE(took, milliseconds(expected.limitMs - 10));
  }
}

// Asks the client's row once and checks the failure; returns the time it took.
inline milliseconds QueryFails(TIdSNTP& client, const RowFailure& expected, const char* label) {
  client.SetReceiveTimeout(expected.limitMs);
  const auto start = Steady::now();
  double result = -1;
  EXPECT_NO_THROW(result = client.QueryTime());
  const auto took = std::chrono::duration_cast<milliseconds>(Steady::now() - start);
  std::printf("%s: %s (%lld ms)\n", label, client.LastNtsFailureText().c_str(),
              static_cast<long long>(took.count()));
  FailedRow(client, result, took, expected);
  return took;
}

// A genuine reply with one bit flipped on the way is not believed: the wait runs out and the row
// fails like a silent server, after exactly one request passed the relay. The relay counts a
// request when its own thread takes it, so the count is waited for, within a bound.
inline void FlippedReplyNotTaken(TIdSNTP& client, const std::function<std::size_t()>& relayed,
                                 std::size_t before) {
  QueryFails(client, {NtsFailure::NoAuthenticReply, 1000, false, ""}, "one bit flipped");
  for (const auto until = Steady::now() + milliseconds(2000);
       relayed() == before && Steady::now() < until;)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(relayed(), before + 1);
}

}  // namespace nts_expect
