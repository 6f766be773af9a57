// A real chronyd as the peer of a test: unpacked from Debian's package (never installed),
// started on 127.0.0.1 and a free high port with a configuration of its own in a temporary
// folder, unable to touch this machine's clock (-x, and CAP_SYS_TIME dropped from its bounding
// set), and stopped by its process id when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace interop {

// Network Time Security on top: the key exchange over TLS on a TCP port of its own.
struct ChronyNts {
  std::filesystem::path key, cert;  // ntsserverkey, ntsservercert (PEM)
  std::string ntpServer;            // ntsntpserver: where clients are told to send time requests
  std::filesystem::path dumpDir;    // where the server keeps its cookie keys; empty: a fresh folder
  std::uint16_t port = 0;           // the NTP port; 0: a free one (fixed: to restart in place)
  std::uint16_t kePort = 0;         // the key-exchange port; 0: a free one
};

struct ChronyOptions {
  bool localStratum = true;  // serve its own clock at stratum 10; without it, unsynchronised
  std::string faketime;      // e.g. "+10s": run under libfaketime, serving a shifted clock
};

class ChronyServer {
public:
  // The chronyd binary, unpacked on first use. Throws std::runtime_error when that fails.
  static std::filesystem::path Binary();

  explicit ChronyServer(ChronyOptions options = {}, std::optional<ChronyNts> nts = std::nullopt);
  ~ChronyServer();
  ChronyServer(const ChronyServer&) = delete;
  ChronyServer& operator=(const ChronyServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::uint16_t KePort() const { return kePort_; }
  pid_t Pid() const { return pid_; }

  // Waits (bounded) until chronyd answers a query, accepted or not, and with nts accepts
  // connections on its key-exchange port. False when it did not, or when it exited; Log() then
  // tells why.
  bool WaitUntilAnswering(std::chrono::milliseconds limit);

  std::string Log() const;

private:
  void Stop();

  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  std::uint16_t kePort_ = 0;
  pid_t pid_ = -1;
};

}  // namespace interop
