// A name server of the test's own that never answers: a UDP socket on port 53 of a loopback
// address (the one in-nts-namespace.sh --name-server names in resolv.conf) whose thread reads
// every query, notes the name asked for, and sends nothing back, as a name server behind a lost
// route or a firewall that drops answers looks to the resolver. Stopped when the object goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace interop {

class SilentNameServer {
public:
  explicit SilentNameServer(const std::string& ip);
  ~SilentNameServer();
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  // The names asked for so far, in the order the queries came ("silent.test").
  std::vector<std::string> Names() const;

private:
  void Serve();

  int socket_ = -1;
  int stopEvent_ = -1;
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::thread thread_;
};

}  // namespace interop
