// What a fake server of each kind of RunCases.h sends, for the native side of both backends' run
// tests: RunTest.cpp's servers and the wine session's (tests/windows/support/NtpPeers.cpp).
#pragma once

#include "FakeNtpServer.h"
#include "NtpReplies.h"
#include "ReplyScripts.h"
#include "RunCases.h"

#include <chrono>
#include <vector>

namespace run_cases {

inline testing_support::FakeNtpServer::Script ScriptFor(Answer answer) {
  using namespace replies;
  return [answer](const ReceivedRequest& request) -> std::vector<Outgoing> {
    const Bytes good = testing_support::GoodReply(request);
    switch (answer) {
      case Answer::Good: return {Outgoing{good}};
      case Answer::Reject: return {Outgoing{WithByte(good, 1, 0)}};
      case Answer::Raise: return {Outgoing{Resized(good, 60, 0)}};
      case Answer::Delayed:
        return {Outgoing{good, Outgoing::From::Server, std::chrono::milliseconds(300)}};
      case Answer::Silent: return {};
      case Answer::TenSecondsAhead: return {WorkedExampleReply(request)};
      case Answer::BeforeTheBuild:
        return {Outgoing{TransmittedAtTheBuildDayPlus(request, -86'400)}};
    }
    return {};
  };
}

}  // namespace run_cases
