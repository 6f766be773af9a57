// A UDP relay on a loopback address between the time client and a real server: every request
// that reaches it is handed to a script, which may ask the server (through the relay's own
// socket) and returns the datagrams to send back, in order, from the relay's address and port.
// It stands for whoever sits on the network path: it sees every request and can answer first,
// change what passes, or pass it on untouched.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace interop {

using Bytes = std::vector<std::uint8_t>;

class NtpRelay {
public:
  // Sends a datagram to the server and waits (at most 2 s) for its answer.
  using Upstream = std::function<std::optional<Bytes>(const Bytes& request)>;
  using Script = std::function<std::vector<Bytes>(const Bytes& request, const Upstream& server)>;

  // Listens on ip:port and relays to 127.0.0.1:serverPort. By default it passes everything on.
  NtpRelay(const std::string& ip, std::uint16_t port, std::uint16_t serverPort);
  ~NtpRelay();
  NtpRelay(const NtpRelay&) = delete;
  NtpRelay& operator=(const NtpRelay&) = delete;

  void SetScript(Script script);
  // How long the relay waits before each datagram of a script's answer after its first (none
  // by default): a forged first datagram then arrives that long before the genuine one.
  void SetPauseBetweenReplies(std::chrono::milliseconds pause);
  std::size_t Requests() const { return requests_.load(); }

private:
  void Serve();

  int listening_ = -1;
  int upstream_ = -1;
  int stopEvent_ = -1;
  std::uint16_t serverPort_ = 0;
  std::mutex mutex_;
  Script script_;
  std::chrono::milliseconds pause_{0};
  std::atomic<std::size_t> requests_{0};
  std::thread thread_;
};

}  // namespace interop
