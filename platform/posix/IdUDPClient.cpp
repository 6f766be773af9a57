#include "IdUDPClient.h"

#include "Exceptions.h"
#include "HostAddress.h"
#include "SocketErrors.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

[[noreturn]] void RaiseFromErrno(int errnum) { throw EIdSocketError(WinsockErrorFromErrno(errnum)); }

// Waits with select until fd is readable or timeoutMs (kWaitForever: no limit) has passed on the
// steady clock. A signal ends a select early: the wait then goes on for what is left. False when
// nothing came in time or the wait itself failed.
bool WaitReadable(int fd, int timeoutMs) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval limit{};
    if (timeoutMs != kWaitForever) {
      const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Steady::now());
      const long long us = std::max<long long>(left.count(), 0);
      limit = {static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
    }
    const int ready =
        ::select(fd + 1, &readable, nullptr, nullptr, timeoutMs == kWaitForever ? nullptr : &limit);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

sockaddr_in ToSockaddr(const std::string& ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(DottedQuadValue(ip));
  return address;
}

}  // namespace

TIdUDPClient::~TIdUDPClient() {
  if (socket_ >= 0) ::close(socket_);
}

int TIdUDPClient::Socket() {
  if (socket_ < 0) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socket_ < 0) throw EIdInvalidSocket();
  }
  return socket_;
}

std::string TIdUDPClient::ResolveHost(const std::string& host) {
  if (IsLocalhost(host)) return "127.0.0.1";
  if (IsDottedQuad(host)) return DottedQuadText(DottedQuadValue(host));
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) throw EIdSocketError(WinsockErrorFromResolver(result));
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const std::string text = DottedQuadText(ntohl(address->sin_addr.s_addr));
  ::freeaddrinfo(found);
  return text;
}

std::string TIdUDPClient::SendBuffer(const std::uint8_t* data, std::size_t size) {
  const int fd = Socket();
  const std::string ip = ResolveHost(host_);
  const sockaddr_in to = ToSockaddr(ip, port_);
  while (::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    if (errno != EINTR) RaiseFromErrno(errno);
  }
  return ip;
}

bool TIdUDPClient::ReceiveDatagram(TIdDatagram& datagram, int timeoutMs) {
  const int fd = Socket();
  if (timeoutMs == kUseReceiveTimeout) timeoutMs = receiveTimeout_;
  if (!WaitReadable(fd, timeoutMs)) return false;

  datagram.bytes.resize(static_cast<std::size_t>(std::max(bufferSize_, 0)));
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  // MSG_TRUNC makes the call report the datagram's true length even when it did not fit.
  ssize_t received;
  do {
    received = ::recvfrom(fd, datagram.bytes.data(), datagram.bytes.size(), MSG_TRUNC,
                          reinterpret_cast<sockaddr*>(&from), &fromLength);
  } while (received < 0 && errno == EINTR);
  if (received < 0) RaiseFromErrno(errno);

  datagram.length = static_cast<std::size_t>(received);
  datagram.bytes.resize(std::min(datagram.length, datagram.bytes.size()));
  datagram.peerIp = DottedQuadText(ntohl(from.sin_addr.s_addr));
  datagram.peerPort = ntohs(from.sin_port);
  return true;
}

void TIdUDPClient::DiscardPending() {
  const int fd = Socket();
  std::uint8_t scrap[1];
  // Bounded: a flood arriving faster than we read cannot keep us here.
  for (int i = 0; i < 1024; ++i) {
    if (::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT | MSG_TRUNC) < 0 && errno != EINTR) return;
  }
}
