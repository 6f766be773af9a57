#include "NtsExtensionFields.h"

#include "AesSivCmac.h"

#include <algorithm>
#include <cstring>

namespace nts {
namespace {

constexpr std::size_t kFieldHeaderSize = 4;
constexpr std::uint8_t kNakKiss[4] = {'N', 'T', 'S', 'N'};

// A length as the 16-bit word it travels in.
void AppendLength(Bytes& out, std::size_t value) {
  AppendWord16(out, static_cast<std::uint16_t>(value));
}

std::size_t Padded(std::size_t n) { return (n + 3) / 4 * 4; }

bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The body of a Unique Identifier field is exactly the identifier; padding is not part of it,
// and ours is a multiple of 4 long.
bool CarriesIdentifier(const ExtensionField& field, std::span<const std::uint8_t> id) {
  return field.type == kUniqueIdentifierField && SameBytes(field.body, id);
}

// The Authenticator's body: nonce length, ciphertext length, nonce and ciphertext each padded
// to 4. Nothing when the lengths do not fit in the body.
struct Authenticator {
  std::span<const std::uint8_t> nonce, sealed;
};

std::optional<Authenticator> ReadAuthenticator(std::span<const std::uint8_t> body) {
  if (body.size() < 4) return std::nullopt;
  const std::size_t nonceLength = ReadWord16(body.data());
  const std::size_t sealedLength = ReadWord16(body.data() + 2);
  if (nonceLength == 0 || sealedLength < kSivTagSize) return std::nullopt;
  if (4 + Padded(nonceLength) + Padded(sealedLength) > body.size()) return std::nullopt;
  return Authenticator{body.subspan(4, nonceLength),
                       body.subspan(4 + Padded(nonceLength), sealedLength)};
}

}  // namespace

std::optional<std::vector<ExtensionField>> SplitExtensionFields(
    std::span<const std::uint8_t> packet) {
  if (packet.size() < kNtpHeaderSize) return std::nullopt;
  std::vector<ExtensionField> fields;
  std::size_t at = kNtpHeaderSize;
  while (at < packet.size()) {
    if (packet.size() - at < kFieldHeaderSize) return std::nullopt;
    const std::size_t length = ReadWord16(&packet[at + 2]);
    if (length < kFieldHeaderSize || length % 4 != 0 || length > packet.size() - at)
      return std::nullopt;
    fields.push_back({ReadWord16(&packet[at]), at,
                      packet.subspan(at + kFieldHeaderSize, length - kFieldHeaderSize)});
    at += length;
  }
  return fields;
}

void AppendExtensionField(Bytes& packet, std::uint16_t type, std::span<const std::uint8_t> body) {
  AppendWord16(packet, type);
  AppendLength(packet, kFieldHeaderSize + Padded(body.size()));
  packet.insert(packet.end(), body.begin(), body.end());
  packet.resize(packet.size() + Padded(body.size()) - body.size(), 0);
}

Bytes BuildNtsRequest(std::span<const std::uint8_t> header, const RequestParts& parts) {
  Bytes packet(header.begin(), header.end());
  AppendExtensionField(packet, kUniqueIdentifierField, parts.uniqueIdentifier);
  AppendExtensionField(packet, kCookieField, parts.cookie);
  // A placeholder is as long as the cookie, so that the reply, which carries one cookie per
  // placeholder, is no larger than the request.
  const Bytes zeros(parts.cookie.size(), 0);
  for (std::size_t i = 0; i < parts.placeholders; ++i)
    AppendExtensionField(packet, kCookiePlaceholderField, zeros);

  // Everything so far is the associated data; there is nothing to encrypt.
  const Bytes sealed = SivSeal(parts.clientToServerKey, parts.nonce, packet, {});
  Bytes body;
  AppendLength(body, parts.nonce.size());
  AppendLength(body, sealed.size());
  body.insert(body.end(), parts.nonce.begin(), parts.nonce.end());
  body.resize(4 + Padded(parts.nonce.size()), 0);
  body.insert(body.end(), sealed.begin(), sealed.end());
  AppendExtensionField(packet, kAuthenticatorField, body);
  return packet;
}

NtsReplyCheck CheckNtsReply(std::span<const std::uint8_t> packet,
                            std::span<const std::uint8_t> uniqueIdentifier,
                            std::span<const std::uint8_t> serverToClientKey) {
  NtsReplyCheck check;
  const auto fields = SplitExtensionFields(packet);
  if (!fields) return check;

  // Only fields before the authenticator are covered by it; our identifier must be among them.
  const auto authenticator =
      std::find_if(fields->begin(), fields->end(),
                   [](const ExtensionField& f) { return f.type == kAuthenticatorField; });
  const bool ours = std::any_of(fields->begin(), authenticator, [&](const ExtensionField& f) {
    return CarriesIdentifier(f, uniqueIdentifier);
  });
  if (!ours) {
    check.verdict = NtsVerdict::NotOurs;
    return check;
  }
  // A NAK carries no authenticator: the server had no keys to make one with. It is believed
  // only as far as it echoes our identifier, and it only ever makes us start over.
  if (packet[kStratumOffset] == 0 &&
      std::memcmp(&packet[kReferenceIdOffset], kNakKiss, sizeof kNakKiss) == 0) {
    check.verdict = NtsVerdict::Nak;
    return check;
  }
  check.verdict = NtsVerdict::Unauthenticated;
  if (authenticator == fields->end()) return check;
  const auto parts = ReadAuthenticator(authenticator->body);
  if (!parts) return check;
  const auto plaintext =
      SivOpen(serverToClientKey, parts->nonce, packet.first(authenticator->offset), parts->sealed);
  if (!plaintext) return check;

  // The encrypted fields: cookies are taken; anything else, or what does not parse, is not
  // needed for the time and does not undo the authentication.
  Bytes inner(kNtpHeaderSize, 0);
  inner.insert(inner.end(), plaintext->begin(), plaintext->end());
  if (const auto encrypted = SplitExtensionFields(inner)) {
    for (const ExtensionField& f : *encrypted)
      if (f.type == kCookieField && !f.body.empty())
        check.cookies.emplace_back(f.body.begin(), f.body.end());
  }
  check.verdict = NtsVerdict::Authentic;
  return check;
}

}  // namespace nts
