// The native side of the Windows time-security tests: the same servers as the Linux suite's
// (tests/interop: chronyd serving NTS, and the test's own key-exchange server for the faults
// chronyd cannot show), on 127.0.0.1 of the network namespace the wine run is in. The
// certificates are those run-nts-under-wine.sh made in VESPERON_NTS_DIR. Writes one line per
// server, "NAME KEY_EXCHANGE_PORT", then "ready", to its standard output, and serves until its
// standard input closes; every chronyd is then stopped by its process id (ChronyServer).
#include "ChronyServer.h"
#include "FakeKeServer.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using interop::ChronyNts;
using interop::ChronyServer;
using interop::FakeKeServer;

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

}  // namespace

int main() {
  try {
    if (Dir().empty()) {
      std::fputs("VESPERON_NTS_DIR is not set\n", stderr);
      return 2;
    }
    std::vector<std::unique_ptr<ChronyServer>> chronyds;
    for (const char* name : {"trusted", "stranger", "expired"}) {
      chronyds.push_back(std::make_unique<ChronyServer>(interop::ChronyOptions{}, Certified(name)));
      if (!chronyds.back()->WaitUntilAnswering(std::chrono::milliseconds(5000))) {
        std::fprintf(stderr, "chronyd (%s) did not answer:\n%s\n", name,
                     chronyds.back()->Log().c_str());
        return 2;
      }
      std::printf("%s %u\n", name, static_cast<unsigned>(chronyds.back()->KePort()));
    }
    const std::filesystem::path cert = Dir() / "trusted.pem", key = Dir() / "trusted.key";
    FakeKeServer tls12(FakeKeServer::Kind::Tls12, {}, cert, key);
    FakeKeServer noAlpn(FakeKeServer::Kind::NoAlpn, {}, cert, key);
    FakeKeServer silent(FakeKeServer::Kind::Silent, {}, cert, key);
    std::printf("tls12 %u\nnoalpn %u\nsilent %u\nready\n", static_cast<unsigned>(tls12.Port()),
                static_cast<unsigned>(noAlpn.Port()), static_cast<unsigned>(silent.Port()));
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FATAL: %s\n", e.what());
    return 2;
  }
}
