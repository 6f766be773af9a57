// One request and its answer over the UDP client's socket: what the plain query and the
// time-security query have in common. Each says what an answer is; the exchange sends, waits,
// drops what is not the answer and keeps to the deadline.
#pragma once

#include "IdUDPClient.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// True when a datagram from the server is the answer; false drops it and the wait goes on. An
// exception ends the exchange and reaches its caller.
using AnswerFilter = std::function<bool(const Datagram&)>;

// Sends request to server from client's socket, then waits until deadline (steady clock;
// time_point::max(): no limit) for a datagram from server, address and port alike, that isAnswer
// accepts, keeping at most capacity bytes of each. Datagrams from anywhere else, and those
// isAnswer refuses, are dropped and the wait goes on for what is left; dropped ones do not move
// the deadline. The answer, or nothing when none came in time.
std::optional<Datagram> Exchange(TIdUDPClient& client, const Endpoint& server,
                                 std::span<const std::uint8_t> request, std::size_t capacity,
                                 TIdUDPClient::Deadline deadline, const AnswerFilter& isAnswer);
