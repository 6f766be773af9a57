// Network Time Security key exchange (RFC 8915, section 4): the records that travel over TLS
// on TCP port 4460, what the client sends, what it accepts back, and one whole exchange.
//
// A record is a 16-bit word (top bit: critical; low 15 bits: type), a 16-bit body length in
// bytes, then the body; all numbers most significant byte first.
#pragma once

#include "Exceptions.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nts {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kKeDefaultPort = 4460;
inline constexpr std::uint16_t kNtpDefaultPort = 123;
inline constexpr char kKeAlpn[] = "ntske/1";
inline constexpr char kExporterLabel[] = "EXPORTER-network-time-security";
inline constexpr std::uint16_t kProtocolNtpV4 = 0;
inline constexpr std::uint16_t kAeadAesSivCmac256 = 15;
inline constexpr std::size_t kAeadKeySize = 32;  // AES-SIV-CMAC-256: two AES-128 keys
// The most the client accepts from a server in one exchange, and the most cookies it keeps.
inline constexpr std::size_t kMaxKeResponseBytes = 65536;
inline constexpr std::size_t kMaxCookies = 8;

enum class KeRecordType : std::uint16_t {
  EndOfMessage = 0,
  NextProtocol = 1,
  Error = 2,
  Warning = 3,
  AeadAlgorithm = 4,
  NewCookie = 5,
  NtpServer = 6,
  NtpPort = 7,
};

struct KeRecord {
  bool critical = false;
  std::uint16_t type = 0;
  Bytes body;
};

// One record on the wire.
Bytes EncodeKeRecord(const KeRecord& record);

// The client's request: NTPv4 as the next protocol, AEAD_AES_SIV_CMAC_256, end of message; all
// three critical.
Bytes KeyExchangeRequest();

// What a complete, acceptable response gave.
struct KeResponse {
  std::vector<Bytes> cookies;            // at most kMaxCookies, in the order sent
  std::optional<std::string> ntpServer;  // the server to ask for the time, when named
  std::optional<std::uint16_t> ntpPort;  // its port, when named
};

enum class KeStatus {
  Complete,         // End of Message seen, and the response is acceptable
  Incomplete,       // no End of Message yet: more bytes are needed
  Malformed,        // a record's length or body is impossible
  ServerError,      // the server sent an Error record
  ServerWarning,    // the server sent a Warning record
  UnknownCritical,  // a critical record of a type we do not know
  NoProtocol,       // no (or an empty, or more than one) next-protocol record, or not NTPv4
  NoAead,           // no (or an empty, or more than one) AEAD record, or not AES-SIV-CMAC-256
  NoCookies,        // an acceptable response without a single cookie
};

const char* KeStatusText(KeStatus status);

struct KeParseResult {
  KeStatus status = KeStatus::Incomplete;
  KeResponse response;       // filled when status is Complete
  std::uint16_t code = 0;    // the Error or Warning code
  std::size_t consumed = 0;  // bytes up to and including End of Message
};

// Reads a server's response from the first byte of the stream. Anything after End of Message
// is not looked at. Unknown non-critical records are skipped.
KeParseResult ParseKeResponse(std::span<const std::uint8_t> stream);

// The outcome of one exchange with a server.
struct KeSession {
  Bytes clientToServerKey;  // kAeadKeySize bytes
  Bytes serverToClientKey;
  KeResponse response;
  std::uint32_t address = 0;  // the address the exchange went to, in host byte order
};

class ENtsError : public EIdException {
  using EIdException::EIdException;
};

// One key exchange with host (today's host rules) at port, over TLS 1.3 with ALPN "ntske/1"
// and the system's certificate store, finished by the deadline, the name's lookup included.
// Throws ETlsError, ENtsError, or what the resolver raises (ENameLookupTimeout at the deadline).
KeSession RunKeyExchange(const std::string& host, std::uint16_t port,
                         std::chrono::steady_clock::time_point deadline);

}  // namespace nts
