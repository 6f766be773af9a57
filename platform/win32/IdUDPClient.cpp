#include "IdUDPClient.h"

#include "Exceptions.h"
#include "HostAddress.h"
#include "SocketErrors.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace {

[[noreturn]] void RaiseLastSocketError() { throw EIdSocketError(::WSAGetLastError()); }

// Winsock 2.2, started once for the process and left running until it ends.
void StartWinsock() {
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw EIdSocketError(started);
}

sockaddr_in ToSockaddr(const std::string& ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(DottedQuadValue(ip));
  return address;
}

std::string Dotted(const in_addr& address) { return DottedQuadText(ntohl(address.s_addr)); }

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

std::string TIdUDPClient::ResolveHost(const std::string& host) {
  if (IsLocalhost(host)) return "127.0.0.1";
  if (IsDottedQuad(host)) return DottedQuadText(DottedQuadValue(host));
  StartWinsock();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // Winsock's getaddrinfo answers with the Winsock number itself (11001 for an unknown name).
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) throw EIdSocketError(result);
  const std::string text = Dotted(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  ::freeaddrinfo(found);
  return text;
}

std::string TIdUDPClient::SendBuffer(const std::uint8_t* data, std::size_t size) {
  const SOCKET s = AsSocket(Socket());
  const std::string ip = ResolveHost(host_);
  const sockaddr_in to = ToSockaddr(ip, port_);
  if (::sendto(s, reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR)
    RaiseLastSocketError();
  return ip;
}

bool TIdUDPClient::ReceiveDatagram(TIdDatagram& datagram, int timeoutMs) {
  const SOCKET s = AsSocket(Socket());
  if (timeoutMs == kUseReceiveTimeout) timeoutMs = receiveTimeout_;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready =
      ::select(0, &readable, nullptr, nullptr, timeoutMs == kWaitForever ? nullptr : &limit);
  if (ready <= 0) return false;

  datagram.bytes.resize(static_cast<std::size_t>(std::max(bufferSize_, 0)));
  sockaddr_in from{};
  int fromLength = sizeof from;
  const int received =
      ::recvfrom(s, reinterpret_cast<char*>(datagram.bytes.data()),
                 static_cast<int>(datagram.bytes.size()), 0, reinterpret_cast<sockaddr*>(&from),
                 &fromLength);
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
  datagram.peerIp = Dotted(from.sin_addr);
  datagram.peerPort = ntohs(from.sin_port);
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
