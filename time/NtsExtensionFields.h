// The NTPv4 extension fields of Network Time Security (RFC 8915 section 5, over RFC 7822): the
// authenticated request a client sends and the checks of the server's reply.
//
// An extension field is a 16-bit type, a 16-bit length of the whole field in bytes (header
// included, a multiple of 4), and a body padded with zeros to that length.
#pragma once

#include "NtpPacket.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nts {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kUniqueIdentifierField = 0x0104;
inline constexpr std::uint16_t kCookieField = 0x0204;
inline constexpr std::uint16_t kCookiePlaceholderField = 0x0304;
inline constexpr std::uint16_t kAuthenticatorField = 0x0404;

inline constexpr std::size_t kUniqueIdentifierSize = 32;
inline constexpr std::size_t kRequestNonceSize = 16;

struct ExtensionField {
  std::uint16_t type = 0;
  std::size_t offset = 0;              // where the field starts in the packet
  std::span<const std::uint8_t> body;  // the padded body (the field less its 4-byte header)
};

// Splits everything after the 48-byte header into fields. Nothing when the bytes do not divide
// exactly into well-formed fields (a legacy MAC after them included) or there is no header.
std::optional<std::vector<ExtensionField>> SplitExtensionFields(
    std::span<const std::uint8_t> packet);

// Appends one field; the body is padded with zeros to a multiple of 4.
void AppendExtensionField(Bytes& packet, std::uint16_t type, std::span<const std::uint8_t> body);

// What goes into one request besides the header.
struct RequestParts {
  std::span<const std::uint8_t> uniqueIdentifier;  // kUniqueIdentifierSize random bytes
  std::span<const std::uint8_t> cookie;
  std::size_t placeholders = 0;         // more cookies asked for
  std::span<const std::uint8_t> nonce;  // kRequestNonceSize random bytes
  std::span<const std::uint8_t> clientToServerKey;
};

// header (48 bytes) + Unique Identifier + Cookie + placeholders + Authenticator, the header and
// the fields before the authenticator authenticated with the client-to-server key (no
// encrypted fields).
Bytes BuildNtsRequest(std::span<const std::uint8_t> header, const RequestParts& parts);

enum class NtsVerdict {
  Authentic,        // our identifier, and the authenticator verifies
  Nak,              // kiss code NTSN with our identifier: the server could not use the cookie
  NotOurs,          // no field carrying our identifier before the authenticator
  Unauthenticated,  // ours, but no authenticator, or one that does not verify
  Malformed,        // the fields do not parse
};

struct NtsReplyCheck {
  NtsVerdict verdict = NtsVerdict::Malformed;
  std::vector<Bytes> cookies;  // new cookies from the encrypted fields, when Authentic
};

// The time-security checks of a reply (the plain checks are CheckReply's).
NtsReplyCheck CheckNtsReply(std::span<const std::uint8_t> packet,
                            std::span<const std::uint8_t> uniqueIdentifier,
                            std::span<const std::uint8_t> serverToClientKey);

}  // namespace nts
