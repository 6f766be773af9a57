// A UDP client: one IPv4 datagram socket, created at first use and kept for the object's life,
// never bound (the system picks the local port at the first send), broadcasting off.
#pragma once

#include "Exceptions.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A receive limit in milliseconds that means no limit at all.
inline constexpr int kWaitForever = -2;

// An IPv4 address in host byte order (127.0.0.1 is 0x7F000001) and a port: where a datagram
// goes, or where it came from.
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

struct Datagram {
  std::vector<std::uint8_t> bytes;  // at most as many bytes as the receive kept
  std::size_t length = 0;           // the datagram's true length, which may exceed bytes.size()
  Endpoint from;                    // its source
};

// A name lookup that had not ended by its deadline.
class ENameLookupTimeout : public EIdException {
public:
  explicit ENameLookupTimeout(const std::string& host)
      : EIdException("Name lookup of " + host + " timed out") {}
};

class TIdUDPClient {
public:
  using Deadline = std::chrono::steady_clock::time_point;  // time_point::max(): no limit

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

  // Sends one datagram to an address already resolved; Host(), Port() and the resolver are not
  // involved.
  void SendTo(const Endpoint& to, std::span<const std::uint8_t> bytes);

  // Waits until deadline on the steady clock for one datagram and keeps at most capacity bytes
  // of it; a deadline already past still takes one that has arrived. Returns false when nothing
  // came in time (or the wait itself failed). BufferSize() is not involved.
  bool ReceiveBefore(Datagram& datagram, Deadline deadline, std::size_t capacity);

  // Throws away every datagram already waiting on the socket.
  void DiscardPending();

  // The resolution rule used at every send: "localhost" in any case is 127.0.0.1, a dotted quad
  // of numbers 0-255 stands for its address, anything else asks the system resolver (first IPv4
  // address). Raises EIdSocketError when the resolver finds nothing.
  static std::uint32_t ResolveAddress(const std::string& host);

  // ResolveAddress, with a name's lookup bounded by deadline on the steady clock
  // (time_point::max(): no bound, which is ResolveAddress). The system resolver cannot be
  // stopped, so the name is looked up on a thread of its own and waited for until the deadline;
  // a lookup still going on then raises ENameLookupTimeout and goes on in the background, its
  // answer dropped.
  static std::uint32_t ResolveAddressBefore(const std::string& host, Deadline deadline);

private:
  int Socket();
  // The system resolver's first IPv4 address for a name; raises EIdSocketError when it has none.
  static std::uint32_t LookUpName(const std::string& host);
  // LookUpName on a thread of its own, waited for until deadline.
  static std::uint32_t LookUpNameBefore(const std::string& host, Deadline deadline);

  std::string host_;
  std::uint16_t port_ = 0;
  int receiveTimeout_ = kWaitForever;
  int bufferSize_ = 8192;
  int socket_ = -1;
};
