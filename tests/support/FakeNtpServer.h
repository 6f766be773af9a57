// A scriptable SNTP server on a loopback address, answering in a thread of its own, so that a
// test can put any datagram in front of the client: good replies, bad ones, forged ones.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

struct ReceivedRequest {
  Bytes bytes;
  std::string fromIp;
  std::uint16_t fromPort = 0;
};

// One datagram the server sends back in answer to a request.
struct Outgoing {
  enum class From { Server, OtherAddress, OtherPort };
  Bytes bytes;
  From from = From::Server;
  std::chrono::milliseconds delay{0};  // wait this long before sending it
};

// An NTP timestamp of the real time now plus offsetSeconds, on the wire (8 bytes).
Bytes WireStampNow(double offsetSeconds = 0.0);

// A well-formed reply to request: leap 0, version 3, mode 4, stratum 2, the request's transmit
// timestamp echoed, receive and transmit stamps from the real time plus offsetSeconds, the
// transmit stamp holdSeconds after the receive stamp.
Bytes GoodReply(const ReceivedRequest& request, double offsetSeconds = 0.0,
                double holdSeconds = 0.0);

class FakeNtpServer {
public:
  using Script = std::function<std::vector<Outgoing>(const ReceivedRequest&)>;

  // Binds ip:port (port 0: an ephemeral one). otherIp is where forged datagrams come from.
  explicit FakeNtpServer(std::string ip = "127.0.0.1", std::uint16_t port = 0,
                         std::string otherIp = "127.0.0.2");
  ~FakeNtpServer();
  FakeNtpServer(const FakeNtpServer&) = delete;
  FakeNtpServer& operator=(const FakeNtpServer&) = delete;

  const std::string& Ip() const { return ip_; }
  std::uint16_t Port() const { return port_; }

  // How to answer each request; by default a GoodReply with no offset.
  void SetScript(Script script);
  void Silence();  // answer nothing

  std::vector<ReceivedRequest> Requests() const;
  std::size_t RequestCount() const;
  // Waits (bounded) until at least n requests have come in.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds limit) const;

  // Datagrams sent so far (scripted ones and SendTo), and a bounded wait for a count of them.
  // On loopback a datagram sits in the client's queue once it has been sent.
  std::size_t SentCount() const { return sent_.load(); }
  bool WaitForSent(std::size_t n, std::chrono::milliseconds limit) const;

  // Sends bytes from the server's own socket to a client, outside any script.
  void SendTo(const std::string& ip, std::uint16_t port, const Bytes& bytes) const;

private:
  void Serve();
  void Send(const Outgoing& out, const ReceivedRequest& to) const;

  std::string ip_;
  std::uint16_t port_ = 0;
  int socket_ = -1;
  int otherAddressSocket_ = -1;
  int otherPortSocket_ = -1;
  int stopEvent_ = -1;
  mutable std::mutex mutex_;
  Script script_;
  std::vector<ReceivedRequest> requests_;
  mutable std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

}  // namespace testing_support
