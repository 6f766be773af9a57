// The on-path attacker's cases, one table for both runners: the Linux suite's relay scripts
// (NtsOnPathTest.cpp) and the native relay the Windows suite's wine run talks through
// (tests/windows/nts/NtsPeers.cpp). A forger answers first, with the request's transmit
// timestamp as originate and its identifier, a time 1000 s ahead, and no valid authenticator:
// every plain check passes on such a reply, so plain SNTP takes it. A flip changes the lowest
// bit of one byte of the genuine reply. Plain C++ and the shared extension-field code only.
#pragma once

#include "NtpPacket.h"
#include "NtsExtensionFields.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace on_path {

using Bytes = std::vector<std::uint8_t>;
// Asks the real server through the relay: its answer, or nothing.
using Upstream = std::function<std::optional<Bytes>(const Bytes& request)>;

// The first field of a type in a packet, found with the client's own splitter.
inline std::optional<nts::ExtensionField> FieldIn(const Bytes& packet, std::uint16_t type) {
  const auto fields = nts::SplitExtensionFields(packet);
  if (!fields) return std::nullopt;
  for (const auto& f : *fields)
    if (f.type == type) return f;
  return std::nullopt;
}

inline Bytes ForgedHeader(const Bytes& request, std::uint8_t stratum, const char* referenceId) {
  Bytes reply(kNtpHeaderSize, 0);
  reply[0] = 0x24;  // leap 0, version 4, mode 4
  reply[1] = stratum;
  std::copy(referenceId, referenceId + 4, reply.begin() + 12);
  std::copy(request.begin() + 40, request.begin() + 48, reply.begin() + 24);
  // 1000 s ahead: seconds word of the request's own time, plus 1000.
  std::uint32_t seconds = std::uint32_t{request[40]} << 24 | std::uint32_t{request[41]} << 16 |
                          std::uint32_t{request[42]} << 8 | request[43];
  seconds += 1000;
  for (const std::size_t at : {32u, 40u}) {
    reply[at] = static_cast<std::uint8_t>(seconds >> 24);
    reply[at + 1] = static_cast<std::uint8_t>(seconds >> 16);
    reply[at + 2] = static_cast<std::uint8_t>(seconds >> 8);
    reply[at + 3] = static_cast<std::uint8_t>(seconds);
  }
  return reply;
}

inline void AppendIdentifier(Bytes& reply, const Bytes& request, bool ours) {
  const auto id = FieldIn(request, nts::kUniqueIdentifierField);
  Bytes body(id->body.begin(), id->body.end());
  if (!ours) body[0] ^= 0x01;
  nts::AppendExtensionField(reply, nts::kUniqueIdentifierField, body);
}

struct Forgery {
  const char* name;
  std::function<Bytes(const Bytes& request)> make;
};

inline const Forgery kForgeries[] = {
    {"a garbage authenticator",
     [](const Bytes& r) {
       Bytes f = ForgedHeader(r, 1, "GPS\0");
       AppendIdentifier(f, r, true);
       Bytes body = {0, 16, 0, 16};
       body.resize(4 + 32, 0xA5);
       nts::AppendExtensionField(f, nts::kAuthenticatorField, body);
       return f;
     }},
    {"no authenticator",
     [](const Bytes& r) {
       Bytes f = ForgedHeader(r, 1, "GPS\0");
       AppendIdentifier(f, r, true);
       return f;
     }},
    {"the request's own authenticator sent back",
     [](const Bytes& r) {
       Bytes f = ForgedHeader(r, 1, "GPS\0");
       AppendIdentifier(f, r, true);
       const auto auth = FieldIn(r, nts::kAuthenticatorField);
       nts::AppendExtensionField(f, nts::kAuthenticatorField,
                                 Bytes(auth->body.begin(), auth->body.end()));
       return f;
     }},
    {"a NAK for another identifier",
     [](const Bytes& r) {
       Bytes f = ForgedHeader(r, 0, "NTSN");
       AppendIdentifier(f, r, false);
       return f;
     }},
    {"a plain reply of 48 bytes", [](const Bytes& r) { return ForgedHeader(r, 1, "GPS\0"); }},
};

struct Flip {
  const char* name;
  std::function<std::size_t(const Bytes& reply)> byte;  // which byte's lowest bit
};

inline const Flip kFlips[] = {
    {"stratum", [](const Bytes&) { return std::size_t{1}; }},
    {"receive timestamp", [](const Bytes&) { return std::size_t{35}; }},
    {"transmit timestamp", [](const Bytes&) { return std::size_t{47}; }},
    {"identifier",
     [](const Bytes& r) { return FieldIn(r, nts::kUniqueIdentifierField)->offset + 4; }},
    {"authenticator tag",
     [](const Bytes& r) { return FieldIn(r, nts::kAuthenticatorField)->offset + 4 + 4 + 16; }},
    {"encrypted cookies", [](const Bytes& r) { return r.size() - 1; }},
};

inline void PrintTo(const Forgery& c, std::ostream* os) { *os << c.name; }
inline void PrintTo(const Flip& c, std::ostream* os) { *os << c.name; }

// The relay's answers to a request: the forged reply first, then the genuine one.
inline std::vector<Bytes> ForgeThenPass(const Forgery& forgery, const Bytes& request,
                                        const Upstream& server) {
  std::vector<Bytes> out{forgery.make(request)};
  if (auto genuine = server(request)) out.push_back(std::move(*genuine));
  return out;
}

// The genuine reply with the flip's bit changed, alone.
inline std::vector<Bytes> PassFlipped(const Flip& flip, const Bytes& request,
                                      const Upstream& server) {
  std::vector<Bytes> out;
  if (auto genuine = server(request)) {
    (*genuine)[flip.byte(*genuine)] ^= 0x01;
    out.push_back(std::move(*genuine));
  }
  return out;
}

}  // namespace on_path
