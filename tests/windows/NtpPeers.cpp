// The native side of the Windows query tests: the fake servers of ScriptedPeers.h, on
// 127.0.0.1 of the network namespace the wine session runs in. Prints "ready" once every
// server is bound and serves until its standard input closes.
#include "FakeNtpServer.h"
#include "NtpReplies.h"
#include "ScriptedPeers.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace replies;
using testing_support::FakeNtpServer;
using testing_support::GoodReply;

std::vector<Outgoing> One(Bytes bytes) { return {Outgoing{std::move(bytes)}}; }

}  // namespace

int main() {
  namespace peers = scripted_peers;
  std::vector<std::unique_ptr<FakeNtpServer>> servers;
  const auto serve = [&](std::uint16_t port, FakeNtpServer::Script script) {
    servers.push_back(std::make_unique<FakeNtpServer>("127.0.0.1", port));
    if (script)
      servers.back()->SetScript(std::move(script));
    else
      servers.back()->Silence();
  };
  serve(peers::kGood, [](const ReceivedRequest& r) { return One(GoodReply(r)); });
  serve(peers::kTenSecondsAhead,
        [](const ReceivedRequest& r) { return std::vector<Outgoing>{WorkedExampleReply(r)}; });
  serve(peers::kOversized, [](const ReceivedRequest& r) { return One(Resized(GoodReply(r), 49)); });
  serve(peers::kSilent, nullptr);
  serve(peers::kShort, [](const ReceivedRequest& r) { return One(Resized(GoodReply(r), 47)); });
  serve(peers::kLeapAlarm,
        [](const ReceivedRequest& r) { return One(WithByte(GoodReply(r), 0, 0xDC)); });
  serve(peers::kForgedFirst, [](const ReceivedRequest& r) {
    Bytes forged = Put(GoodReply(r), kTransmit, StampPlus(RequestTransmit(r), 3600));
    return std::vector<Outgoing>{{forged, Outgoing::From::OtherAddress},
                                 {GoodReply(r), Outgoing::From::Server,
                                  std::chrono::milliseconds(50)}};
  });
  std::puts("ready");
  std::fflush(stdout);
  char scrap[64];
  while (::read(0, scrap, sizeof scrap) > 0) {
  }
  return 0;
}
