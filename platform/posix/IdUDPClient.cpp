#include "IdUDPClient.h"

#include "Exceptions.h"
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

[[noreturn]] void RaiseFromErrno(int errnum) {
  throw EIdSocketError(WinsockErrorFromErrno(errnum));
}

// Waits with select until fd is readable or the deadline (time_point::max(): none) has passed on
// the steady clock. A signal ends a select early: the wait then goes on for what is left. False
// when nothing came in time or the wait itself failed.
bool WaitReadable(int fd, TIdUDPClient::Deadline deadline) {
  using Steady = std::chrono::steady_clock;
  const bool forever = deadline == TIdUDPClient::Deadline::max();
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval limit{};
    if (!forever) {
      const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Steady::now());
      const long long us = std::max<long long>(left.count(), 0);
      limit = {static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
    }
    const int ready = ::select(fd + 1, &readable, nullptr, nullptr, forever ? nullptr : &limit);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

sockaddr_in ToSockaddr(const Endpoint& to) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(to.port);
  address.sin_addr.s_addr = htonl(to.address);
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

std::uint32_t TIdUDPClient::LookUpName(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) throw EIdSocketError(WinsockErrorFromResolver(result));
  const std::uint32_t address =
      ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return address;
}

void TIdUDPClient::SendTo(const Endpoint& to, std::span<const std::uint8_t> bytes) {
  const int fd = Socket();
  const sockaddr_in address = ToSockaddr(to);
  while (::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) < 0) {
    if (errno != EINTR) RaiseFromErrno(errno);
  }
}

bool TIdUDPClient::ReceiveBefore(Datagram& datagram, Deadline deadline, std::size_t capacity) {
  const int fd = Socket();
  if (!WaitReadable(fd, deadline)) return false;

  datagram.bytes.resize(capacity);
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
  datagram.from = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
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
