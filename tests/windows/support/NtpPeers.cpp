// The native side of the Windows query tests: the fake servers of ScriptedPeers.h, on
// 127.0.0.x of the network namespace the wine session runs in. Prints "ready" once every
// server is bound and serves until its standard input closes.
#include "FakeNtpServer.h"
#include "NtpReplies.h"
#include "ReplyCases.h"
#include "ReplyScripts.h"
#include "RunScripts.h"
#include "ScriptedPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace replies;
using testing_support::FakeNtpServer;
using testing_support::GoodReply;

// Answers "how many requests has the server at this address seen?" for the run's servers, until
// stop is set (checked at least every 200 ms).
class RequestCounts {
public:
  // Binds the count port on the loopback address and only then starts the answering thread. A
  // failed socket or bind ends the whole program with status 2. The servers are held by reference,
  // so the vector must outlive this object and must not grow while the thread reads it.
  explicit RequestCounts(const std::vector<std::unique_ptr<FakeNtpServer>>& servers)
      : servers_(servers) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(scripted_peers::run::kCountPort);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
      std::perror("count port");
      std::exit(2);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  // Setting stop_ lets Serve leave within one 200 ms poll. The join comes before close, so Serve
  // never uses a closed descriptor.
  ~RequestCounts() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  RequestCounts(const RequestCounts&) = delete;
  RequestCounts& operator=(const RequestCounts&) = delete;

private:
  void Serve() {
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      // A timeout or poll error just loops back, which is what keeps stop_ checked.
      if (::poll(&ready, 1, 200) <= 0) continue;
      char question[64];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got = ::recvfrom(fd_, question, sizeof question, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got <= 0) continue;
      const std::string ip(question, static_cast<std::size_t>(got));
      std::string answer = "unknown";
      for (const auto& server : servers_)
        if (server->Ip() == ip && server->Port() == scripted_peers::run::kPort)
          answer = std::to_string(server->RequestCount());
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from),
               fromLength);
    }
  }

  const std::vector<std::unique_ptr<FakeNtpServer>>& servers_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int main() {
  namespace peers = scripted_peers;
  std::vector<std::unique_ptr<FakeNtpServer>> servers;
  // A null script makes the server silent instead of scripted.
  const auto serve = [&](const char* ip, std::uint16_t port, FakeNtpServer::Script script) {
    servers.push_back(std::make_unique<FakeNtpServer>(ip, port));
    if (script) servers.back()->SetScript(std::move(script));
    else servers.back()->Silence();
  };
  const char* const loopback = "127.0.0.1";
  serve(loopback, peers::kGood, [](const ReceivedRequest& r) { return One(GoodReply(r)); });
  serve(loopback, peers::kTenSecondsAhead,
        [](const ReceivedRequest& r) { return std::vector<Outgoing>{WorkedExampleReply(r)}; });
  serve(loopback, peers::kSilent, nullptr);
  // The forged copy carries the request's transmit stamp plus 3600 and comes from another address.
  // The good reply follows 50 ms later, from the server itself.
  serve(loopback, peers::kForgedFirst, [](const ReceivedRequest& r) {
    Bytes forged = Put(GoodReply(r), kTransmit, StampPlus(RequestTransmit(r), 3600));
    return std::vector<Outgoing>{
        {forged, Outgoing::From::OtherAddress},
        {GoodReply(r), Outgoing::From::Server, std::chrono::milliseconds(50)}};
  });
  // One port per reply kind, for example kind 2 on 12322.
  for (int kind = 0; kind < reply_cases::kReplyKinds; ++kind)
    serve(loopback, static_cast<std::uint16_t>(peers::kReplyPort + kind),
          reply_cases::ScriptFor(static_cast<reply_cases::Reply>(kind)));
  // Port by the size's place in the table, so the first size is on 12350.
  for (std::size_t i = 0; i < std::size(reply_cases::kOversizedSizes); ++i)
    serve(loopback, static_cast<std::uint16_t>(peers::kOversizedPort + i),
          reply_cases::OversizedScript(reply_cases::kOversizedSizes[i]));
  // Every run server shares kPort and is told apart by address alone.
  for (const peers::run::Server& server : peers::run::kServers)
    serve(server.ip, peers::run::kPort, run_cases::ScriptFor(server.answer));
  // Built after the last server, so the vector no longer changes. Declared after it, so it is
  // destroyed first and its thread stops before the servers go.
  const RequestCounts counts(servers);
  std::puts("ready");
  // The flush pushes "ready" out at once, since stdout may be a pipe.
  std::fflush(stdout);
  char scrap[64];
  // Serves until standard input reaches its end or fails.
  while (::read(0, scrap, sizeof scrap) > 0) {}
  return 0;
}
