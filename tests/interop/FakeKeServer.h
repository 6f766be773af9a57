// A key-exchange server of the test's own on 127.0.0.1, for the faults chronyd cannot be made to
// show: one that never answers, one that speaks only TLS 1.2, one that picks no application
// protocol, and one that answers with records the test chooses. It uses the trusted certificate
// for nts.test, so that the fault under test is the only one.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

namespace interop {

class FakeKeServer {
public:
  enum class Kind {
    Silent,  // accepts the connection and never reads or writes
    Tls12,   // TLS 1.2 only, with the right application protocol
    NoAlpn,  // TLS 1.3, no application protocol chosen
    Answer,  // TLS 1.3 and "ntske/1", then the given records
  };

  FakeKeServer(Kind kind, std::vector<std::uint8_t> answer, const std::filesystem::path& cert,
               const std::filesystem::path& key);
  ~FakeKeServer();
  FakeKeServer(const FakeKeServer&) = delete;
  FakeKeServer& operator=(const FakeKeServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::size_t Connections() const { return connections_.load(); }

private:
  void Serve();
  void Handle(int fd) const;

  Kind kind_;
  std::vector<std::uint8_t> answer_;
  std::filesystem::path cert_, key_;
  int listening_ = -1;
  int stopEvent_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> connections_{0};
  std::thread thread_;
};

}  // namespace interop
