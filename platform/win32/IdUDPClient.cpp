#include "IdUDPClient.h"

#include "Exceptions.h"
#include "SocketErrors.h"
#include "WindowsSupport.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>

namespace {

[[noreturn]] void RaiseLastSocketError() { throw EIdSocketError(::WSAGetLastError()); }

void StartWinsock() {
  if (const int error = win32::StartWinsock(); error != 0) throw EIdSocketError(error);
}

sockaddr_in ToSockaddr(const Endpoint& to) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(to.port);
  address.sin_addr.s_addr = htonl(to.address);
  return address;
}

// Waits with select until s is readable or the deadline (time_point::max(): none) has passed on
// the steady clock. False when nothing came in time or the wait itself failed.
bool WaitReadable(SOCKET s, TIdUDPClient::Deadline deadline) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  if (deadline == TIdUDPClient::Deadline::max())
    return ::select(0, &readable, nullptr, nullptr, nullptr) > 0;
  const auto left =
      std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  const long long us = std::max<long long>(left.count(), 0);
  timeval limit{static_cast<long>(us / 1'000'000), static_cast<long>(us % 1'000'000)};
  return ::select(0, &readable, nullptr, nullptr, &limit) > 0;
}

// Socket handles are kernel handles, whose upper 32 bits are never significant: one fits the
// int the class keeps on every system.
SOCKET AsSocket(int fd) { return static_cast<SOCKET>(static_cast<std::intptr_t>(fd)); }

}  // namespace

TIdUDPClient::~TIdUDPClient() {
  if (socket_ >= 0) ::closesocket(AsSocket(socket_));
}

int TIdUDPClient::Socket() {
  if (socket_ < 0) {
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) throw EIdInvalidSocket();
    socket_ = static_cast<int>(s);
  }
  return socket_;
}

std::uint32_t TIdUDPClient::LookUpName(const std::string& host) {
  StartWinsock();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // Winsock's getaddrinfo answers with the Winsock number itself (11001 for an unknown name).
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) throw EIdSocketError(result);
  const std::uint32_t address =
      ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return address;
}

void TIdUDPClient::SendTo(const Endpoint& to, std::span<const std::uint8_t> bytes) {
  const SOCKET s = AsSocket(Socket());
  const sockaddr_in address = ToSockaddr(to);
  if (::sendto(s, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
    RaiseLastSocketError();
}

bool TIdUDPClient::ReceiveBefore(Datagram& datagram, Deadline deadline, std::size_t capacity) {
  const SOCKET s = AsSocket(Socket());
  if (!WaitReadable(s, deadline)) return false;

  datagram.bytes.resize(capacity);
  sockaddr_in from{};
  int fromLength = sizeof from;
  const int received = ::recvfrom(s, reinterpret_cast<char*>(datagram.bytes.data()),
                                  static_cast<int>(datagram.bytes.size()), 0,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (received == SOCKET_ERROR) {
    // Winsock does not give a datagram's true length: one that did not fit is WSAEMSGSIZE, its
    // first bytes in the buffer and its source filled in. It is reported as one byte longer than
    // the buffer, so that the caller tells it apart by its source as on every system.
    if (::WSAGetLastError() != WSAEMSGSIZE) RaiseLastSocketError();
    datagram.length = datagram.bytes.size() + 1;
  } else {
    datagram.length = static_cast<std::size_t>(received);
    datagram.bytes.resize(datagram.length);
  }
  datagram.from = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
  return true;
}

void TIdUDPClient::DiscardPending() {
  const SOCKET s = AsSocket(Socket());
  // Bounded: a flood arriving faster than we read cannot keep us here.
  for (int i = 0; i < 1024; ++i) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval now{0, 0};
    if (::select(0, &readable, nullptr, nullptr, &now) <= 0) return;
    char scrap[1];
    // A datagram longer than one byte is taken whole and reported as WSAEMSGSIZE: still gone.
    if (::recv(s, scrap, sizeof scrap, 0) == SOCKET_ERROR && ::WSAGetLastError() != WSAEMSGSIZE)
      return;
  }
}
