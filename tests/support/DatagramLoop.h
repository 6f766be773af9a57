// The receive loop of the test servers: every datagram that reaches the socket is handed to a
// handler, until the stop event is signalled.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace testing_support {

using DatagramHandler =
    std::function<void(const std::uint8_t* bytes, std::size_t size, const sockaddr_in& from)>;

void ServeDatagrams(int socket, int stopEvent, const DatagramHandler& handle);

}  // namespace testing_support
