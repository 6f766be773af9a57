#include "Exchange.h"

std::optional<Datagram> Exchange(TIdUDPClient& client, const Endpoint& server,
                                 std::span<const std::uint8_t> request, std::size_t capacity,
                                 TIdUDPClient::Deadline deadline, const AnswerFilter& isAnswer) {
  client.SendTo(server, request);
  Datagram datagram;
  // Each pass takes one datagram off the socket; the deadline ends the wait.
  while (client.ReceiveBefore(datagram, deadline, capacity)) {
    if (datagram.from == server && isAnswer(datagram)) return datagram;
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  return std::nullopt;
}
