// A UDP client: one IPv4 datagram socket, created at first use and kept for the object's life,
// never bound (the system picks the local port at the first send), broadcasting off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Receive limits in milliseconds, besides plain counts.
inline constexpr int kWaitForever = -2;
inline constexpr int kUseReceiveTimeout = -1;

struct TIdDatagram {
  std::vector<std::uint8_t> bytes;  // at most BufferSize() bytes of the datagram
  std::size_t length = 0;           // the datagram's true length, which may exceed bytes.size()
  std::string peerIp;               // source address, dotted
  std::uint16_t peerPort = 0;
};

class TIdUDPClient {
public:
  TIdUDPClient() = default;
  virtual ~TIdUDPClient();
  TIdUDPClient(const TIdUDPClient&) = delete;
  TIdUDPClient& operator=(const TIdUDPClient&) = delete;

  const std::string& Host() const { return host_; }
  void SetHost(std::string host) { host_ = std::move(host); }
  std::uint16_t Port() const { return port_; }
  void SetPort(std::uint16_t port) { port_ = port; }
  int ReceiveTimeout() const { return receiveTimeout_; }
  void SetReceiveTimeout(int ms) { receiveTimeout_ = ms; }
  int BufferSize() const { return bufferSize_; }
  void SetBufferSize(int bytes) { bufferSize_ = bytes; }

  // Resolves Host() now and sends one datagram to it at Port(). Returns the address it went to,
  // dotted in its plain form (no leading zeros), as ReceiveDatagram reports sources.
  std::string SendBuffer(const std::uint8_t* data, std::size_t size);

  // Waits at most timeoutMs (kWaitForever, kUseReceiveTimeout or a count) for one datagram.
  // Returns false when nothing came in time (or the wait itself failed).
  bool ReceiveDatagram(TIdDatagram& datagram, int timeoutMs = kUseReceiveTimeout);

  // Throws away every datagram already waiting on the socket.
  void DiscardPending();

  // The resolution rule used at every send: "localhost" in any case is 127.0.0.1, a dotted quad
  // of numbers 0-255 stands for its address, anything else asks the system resolver (first IPv4
  // address). The address comes back in its plain dotted form: "127.000.000.001" gives
  // "127.0.0.1".
  static std::string ResolveHost(const std::string& host);

private:
  int Socket();

  std::string host_;
  std::uint16_t port_ = 0;
  int receiveTimeout_ = kWaitForever;
  int bufferSize_ = 8192;
  int socket_ = -1;
};
