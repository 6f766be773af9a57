/*
 * Blocks in poll on the socket and the stop event, handing each received datagram to the handler
 * until the event is signalled.
 */
#include "DatagramLoop.h"

#include <poll.h>
#include <sys/socket.h>

namespace testing_support {

void ServeDatagrams(int socket, int stopEvent, const DatagramHandler& handle) {
  pollfd watched[2] = {{socket, POLLIN, 0}, {stopEvent, POLLIN, 0}};
  for (;;) {
    // A failed poll is retried. The stop event is checked before the socket, so stopping wins over
    // a queued datagram.
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    std::uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(socket, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n >= 0) handle(buffer, static_cast<std::size_t>(n), from);
  }
}

}  // namespace testing_support
