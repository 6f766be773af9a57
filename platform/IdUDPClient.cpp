// What the UDP client does the same way on every system; the socket itself is each backend's.
#include "IdUDPClient.h"

#include "HostAddress.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kLoopbackAddress = 0x7F00'0001;  // 127.0.0.1, which "localhost" names

}  // namespace

std::string TIdUDPClient::SendBuffer(const std::uint8_t* data, std::size_t size) {
  Socket();  // a socket that cannot be made fails the send before the resolver is asked
  const Endpoint to{ResolveAddress(host_), port_};
  SendTo(to, {data, size});
  return DottedQuadText(to.address);
}

bool TIdUDPClient::ReceiveDatagram(Datagram& datagram, int timeoutMs) {
  if (timeoutMs == kUseReceiveTimeout) timeoutMs = receiveTimeout_;
  const Deadline deadline = timeoutMs == kWaitForever
                                ? Deadline::max()
                                : std::chrono::steady_clock::now() +
                                      std::chrono::milliseconds(std::max(timeoutMs, 0));
  return ReceiveBefore(datagram, deadline, static_cast<std::size_t>(std::max(bufferSize_, 0)));
}

std::uint32_t TIdUDPClient::ResolveAddress(const std::string& host) {
  if (IsLocalhost(host)) return kLoopbackAddress;
  if (IsDottedQuad(host)) return DottedQuadValue(host);
  return LookUpName(host);
}

std::string TIdUDPClient::ResolveHost(const std::string& host) {
  return DottedQuadText(ResolveAddress(host));
}
