// The native side of the Windows time-security tests: the same servers as the Linux suite's
// (tests/interop: chronyd serving NTS, and the test's own key-exchange server for the faults
// chronyd cannot show), on 127.0.0.1 of the network namespace the wine run is in. The
// certificates are those run-nts-under-wine.sh made in VESPERON_NTS_DIR. Writes one line per
// server, "NAME KEY_EXCHANGE_PORT", then "ready", to its standard output, and serves until its
// standard input closes; every chronyd is then stopped by its process id (ChronyServer).
//
// The server "onpath" sends its clients' time requests to a relay on 127.0.0.3, the attacker of
// OnPathCases.h; the table's case it plays is set over UDP on 127.0.0.1, port "control": a
// datagram "forgery N", "flip N" or "pass" sets it (answer "ok"), "count" asks how many requests
// the relay has seen (answer: the number).
#include "ChronyServer.h"
#include "FakeKeServer.h"
#include "NtpRelay.h"
#include "OnPathCases.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using interop::ChronyNts;
using interop::ChronyServer;
using interop::FakeKeServer;

constexpr char kRelayIp[] = "127.0.0.3";

std::filesystem::path Dir() {
  const char* dir = std::getenv("VESPERON_NTS_DIR");
  return dir != nullptr ? dir : "";
}

ChronyNts Certified(const std::string& name) {
  ChronyNts nts;
  nts.key = Dir() / (name + ".key");
  nts.cert = Dir() / (name + ".pem");
  return nts;
}

// The relay's case, set over UDP until stop is set (checked at least every 200 ms).
class RelayControl {
public:
  explicit RelayControl(interop::NtpRelay& relay) : relay_(relay) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      throw std::runtime_error("the control port could not be bound");
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RelayControl() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  RelayControl(const RelayControl&) = delete;
  RelayControl& operator=(const RelayControl&) = delete;
  unsigned Port() const { return port_; }

private:
  std::string Handle(const std::string& command) {
    unsigned n = 0;
    if (command == "count") return std::to_string(relay_.Requests());
    if (command == "pass") {
      relay_.SetScript(
          [](const on_path::Bytes& request, const interop::NtpRelay::Upstream& server) {
            std::vector<on_path::Bytes> out;
            if (auto genuine = server(request)) out.push_back(std::move(*genuine));
            return out;
          });
      return "ok";
    }
    if (std::sscanf(command.c_str(), "forgery %u", &n) == 1 && n < std::size(on_path::kForgeries)) {
      const on_path::Forgery& forgery = on_path::kForgeries[n];
      relay_.SetScript(
          [&forgery](const on_path::Bytes& request, const interop::NtpRelay::Upstream& server) {
            return on_path::ForgeThenPass(forgery, request, server);
          });
      return "ok";
    }
    if (std::sscanf(command.c_str(), "flip %u", &n) == 1 && n < std::size(on_path::kFlips)) {
      const on_path::Flip& flip = on_path::kFlips[n];
      relay_.SetScript(
          [&flip](const on_path::Bytes& request, const interop::NtpRelay::Upstream& server) {
            return on_path::PassFlipped(flip, request, server);
          });
      return "ok";
    }
    return "unknown";
  }

  void Serve() {
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 200) <= 0) continue;
      char buffer[64];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t got =
          ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (got <= 0) continue;
      const std::string answer = Handle(std::string(buffer, static_cast<std::size_t>(got)));
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from),
               size);
    }
  }

  interop::NtpRelay& relay_;
  int fd_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int main() {
  try {
    if (Dir().empty()) {
      std::fputs("VESPERON_NTS_DIR is not set\n", stderr);
      return 2;
    }
    std::vector<std::unique_ptr<ChronyServer>> chronyds;
    // Each serves the certificate of its name (run-nts-under-wine.sh), "onpath" the trusted one.
    for (const char* name :
         {"trusted", "stranger", "expired", "expiredstranger", "issued", "expiredleaf",
          "futureleaf", "oldroot", "expiredclient", "expiredforged", "expiredorphan", "onpath"}) {
      ChronyNts nts = Certified(std::string(name) == "onpath" ? "trusted" : name);
      if (std::string(name) == "onpath") nts.ntpServer = kRelayIp;
      chronyds.push_back(std::make_unique<ChronyServer>(interop::ChronyOptions{}, nts));
      if (!chronyds.back()->WaitUntilAnswering(std::chrono::milliseconds(5000))) {
        std::fprintf(stderr, "chronyd (%s) did not answer:\n%s\n", name,
                     chronyds.back()->Log().c_str());
        return 2;
      }
      std::printf("%s %u\n", name, static_cast<unsigned>(chronyds.back()->KePort()));
    }
    // Where the server "onpath" sends its clients: the same port as its own, on the relay's
    // address.
    interop::NtpRelay relay(kRelayIp, chronyds.back()->Port(), chronyds.back()->Port());
    RelayControl control(relay);
    std::printf("control %u\n", control.Port());
    const std::filesystem::path cert = Dir() / "trusted.pem", key = Dir() / "trusted.key";
    FakeKeServer tls12(FakeKeServer::Kind::Tls12, {}, cert, key);
    FakeKeServer noAlpn(FakeKeServer::Kind::NoAlpn, {}, cert, key);
    FakeKeServer silent(FakeKeServer::Kind::Silent, {}, cert, key);
    std::printf("tls12 %u\nnoalpn %u\nsilent %u\nready\n", static_cast<unsigned>(tls12.Port()),
                static_cast<unsigned>(noAlpn.Port()), static_cast<unsigned>(silent.Port()));
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {}
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FATAL: %s\n", e.what());
    return 2;
  }
}
