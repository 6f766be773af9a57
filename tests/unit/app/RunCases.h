// The synchronization run's and the countdown's cases, one table for both backends: RunTest.cpp
// runs them against fake servers in its own process, tests/windows/app/RunWindowsTest.cpp against
// the native ones beside the wine session (tests/windows/support/ScriptedPeers.h). What a server
// of each kind sends is RunScripts.h. No toolkit or system header: the Windows programs and the
// native fake servers include it.
#pragma once

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace run_cases {

// How the server of a row answers.
enum class Answer {
  Good,     // a well-formed reply from the real time: the clock is set
  Reject,   // stratum 0: refused at once, the row fails
  Raise,    // a datagram longer than a packet (60 bytes): the query raises socket error 10040
  Delayed,  // a good reply after 300 ms
  Silent,   // never answers: the row waits out the receive timeout (10 s), then fails
  TenSecondsAhead,  // the worked example: 10 s ahead of us, 80 ms round trip
  BeforeTheBuild,   // a good reply but for its time, a day before the build's: the row fails
};

inline const char* AnswerName(Answer answer) {
  switch (answer) {
    case Answer::Good: return "Good";
    case Answer::Reject: return "Reject";
    case Answer::Raise: return "Raise";
    case Answer::Delayed: return "Delayed";
    case Answer::Silent: return "Silent";
    case Answer::TenSecondsAhead: return "TenSecondsAhead";
    case Answer::BeforeTheBuild: return "BeforeTheBuild";
  }
  return "?";
}

inline void PrintTo(Answer answer, std::ostream* os) { *os << AnswerName(answer); }

// Panel 1 of the status bar: what the test puts there first, and the texts a run leaves.
inline const std::string kBefore = "text before the run";
inline const std::string kSuccessPrefix = "New synchronized time is: ";
inline const std::string kFailure = "Error: synchronizing have been failed !";

enum class Panel1 { Unchanged, Success, Failure };

// A run over a list of one row per server, in list order.
struct RunCase {
  const char* name;
  std::vector<Answer> rows;
  std::vector<int> asked;  // the requests each row's server saw
  Panel1 panel1;
  int raises;                 // the socket error the run raises, 0 for none
  std::size_t clockSets;      // clock changes asked of the system
  bool clockRefused = false;  // the system refuses the new time
};

inline void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// Runs a synchronization and gives the socket error it raised, 0 when it raised none; the one
// error a case raises is the oversized reply's.
inline int SocketErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const EIdSocketError& error) {
    EXPECT_EQ(error.Message(), "Socket Error # 10040\r\nMessage too long.");
    return error.LastError();
  }
  return 0;
}

inline void ExpectPanel1(const std::string& text, Panel1 expected) {
  switch (expected) {
    case Panel1::Unchanged: EXPECT_EQ(text, kBefore); break;
    case Panel1::Failure: EXPECT_EQ(text, kFailure); break;
    case Panel1::Success: EXPECT_TRUE(text.starts_with(kSuccessPrefix)) << text; break;
  }
}

inline const RunCase kRunCases[] = {
    {"FirstSucceeds", {Answer::Good, Answer::Good, Answer::Good}, {1, 0, 0}, Panel1::Success, 0, 1},
    {"TwoFailThenOneSucceeds",
     {Answer::Reject, Answer::Reject, Answer::Good},
     {1, 1, 1},
     Panel1::Success,
     0,
     1},
    {"AllFail", {Answer::Reject, Answer::Reject, Answer::Reject}, {1, 1, 1}, Panel1::Failure, 0, 0},
    {"EmptyList", {}, {}, Panel1::Unchanged, 0, 0},
    {"FirstRaises", {Answer::Raise, Answer::Good}, {1, 0}, Panel1::Unchanged, 10040, 0},
    {"SecondRaisesAfterTheFirstFailed",
     {Answer::Reject, Answer::Raise, Answer::Good},
     {1, 1, 0},
     Panel1::Failure,
     10040,
     0},
    {"ClockNotSet", {Answer::Good, Answer::Good}, {1, 1}, Panel1::Failure, 0, 2, true},
    // A time before the program was built is never set: the next row is asked.
    {"ADayBeforeTheBuildThenGood",
     {Answer::BeforeTheBuild, Answer::Good},
     {1, 1},
     Panel1::Success,
     0,
     1},
    // A server that never answers is waited for the whole receive timeout (10 s), then fails.
    {"Silent", {Answer::Silent}, {1}, Panel1::Failure, 0, 0},
};

// The countdown over one Good row, tick by tick from the start: after tick `tick`,
// RemainingSeconds is `remaining` (panel 0 reads "Rem. sec: " and that number) and the server
// has seen `queries` requests.
struct Checkpoint {
  int tick;
  int remaining;
  int queries;
};

inline constexpr Checkpoint kCountdownCheckpoints[] = {
    {1, 3599, 0},    {2, 3598, 0},    {1800, 1800, 0}, {3599, 1, 0},    {3600, 0, 0},
    {3601, 3600, 1}, {3602, 3599, 1}, {7201, 0, 1},    {7202, 3600, 2}, {7203, 3599, 2},
};
inline constexpr int kCountdownTicks = 7203;  // the last checkpoint's

}  // namespace run_cases
