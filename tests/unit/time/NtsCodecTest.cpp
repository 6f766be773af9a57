// The value functions of Network Time Security: the nts:// address, the key-exchange records,
// the extension fields, AES-SIV-CMAC and the checks of a reply. No network.
#include "AesSivCmac.h"
#include "IdSNTP.h"
#include "NtsExtensionFields.h"
#include "NtsKeyExchange.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using nts::Bytes;
using nts::KeRecordType;
using nts::KeStatus;

// ---- The address ------------------------------------------------------------------------------

struct AddressCase {
  const char* line;
  bool nts;  // IsNtsAddress
  // nullopt means ParseNtsAddress must refuse the line even when IsNtsAddress accepts the scheme.
  std::optional<NtsAddress> parsed;
};

const AddressCase kAddresses[] = {
    {"nts://time.example", true, NtsAddress{"time.example", 4460}},
    {"nts://time.example:4461", true, NtsAddress{"time.example", 4461}},
    {"NTS://Time.Example", true, NtsAddress{"Time.Example", 4460}},
    {"nts://127.0.0.1:1", true, NtsAddress{"127.0.0.1", 1}},
    {"nts://h:65535", true, NtsAddress{"h", 65535}},
    {"nts://h:65536", true, std::nullopt},
    {"nts://h:0", true, std::nullopt},
    {"nts://h:", true, std::nullopt},
    {"nts://h:12x", true, std::nullopt},
    {"nts://h:+12", true, std::nullopt},
    {"nts://", true, std::nullopt},
    {"nts://:4460", true, std::nullopt},
    {"nts://h/path", true, std::nullopt},
    {"nts://a b", true, std::nullopt},
    {"nts:/h", false, std::nullopt},
    {"ntp://h", false, std::nullopt},
    {"time.example", false, std::nullopt},
    {"127.0.0.1", false, std::nullopt},
    {"", false, std::nullopt},
};

TEST(NtsAddressTest, OnlyTheSchemeMakesAnNtsRowAndItsPortDefaultsTo4460) {
  for (const auto& c : kAddresses) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsNtsAddress(c.line), c.nts);
    const auto parsed = ParseNtsAddress(c.line);
    // ASSERT stops this iteration before parsed or c.parsed would be dereferenced when only one of
    // them holds a value.
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->host, c.parsed->host);
      EXPECT_EQ(parsed->port, c.parsed->port);
    }
  }
}

// A malformed NTS row reports NoReply with BadAddress instead of throwing. A key-exchange count of
// zero shows that no exchange was tried.
TEST(NtsAddressTest, AMalformedRowFailsLikeASilentServerWithoutRaising) {
  TIdSNTP client;
  client.SetHost("nts://h:99999");
  client.SetReceiveTimeout(100);
  EXPECT_EQ(client.QueryTime(), 0.0);
  EXPECT_EQ(client.LastOutcome(), QueryOutcome::NoReply);
  EXPECT_EQ(client.LastNtsFailure(), NtsFailure::BadAddress);
  EXPECT_EQ(client.KeyExchanges(), 0);
}

// ---- Key-exchange records -----------------------------------------------------------------------

Bytes R(KeRecordType type, Bytes body, bool critical = true) {
  // R sets the critical bit unless told otherwise, while Raw writes any type word as non-critical.
  return nts::EncodeKeRecord({critical, static_cast<std::uint16_t>(type), std::move(body)});
}
Bytes Raw(std::uint16_t word, Bytes body) {
  return nts::EncodeKeRecord({false, word, std::move(body)});
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// These four records make up a minimal good response: NTPv4 as next protocol, AEAD algorithm 15,
// one 100-byte non-critical cookie and an empty end-of-message record.
const Bytes kProto = R(KeRecordType::NextProtocol, {0, 0});
const Bytes kAead = R(KeRecordType::AeadAlgorithm, {0, 15});
const Bytes kCookie = R(KeRecordType::NewCookie, Bytes(100, 0xC0), false);
const Bytes kEnd = R(KeRecordType::EndOfMessage, {});

TEST(NtsKeRecordTest, TheRequestAsksForNtpV4AndAesSivAllCritical) {
  // Each record is a type word with 0x80 in its high byte for critical, a length word, then the
  // body. 0x8001 with body {0,0}, 0x8004 with body {0,15}, then 0x8000 with length 0.
  EXPECT_EQ(nts::KeyExchangeRequest(),
            (Bytes{0x80, 0x01, 0, 2, 0, 0, 0x80, 0x04, 0, 2, 0, 15, 0x80, 0x00, 0, 0}));
}

struct KeCase {
  const char* name;
  Bytes stream;
  KeStatus status;
  std::size_t cookies = 0;
  // cookies and code default to zero for cases that do not expect either.
  std::uint16_t code = 0;
};

// Nine cookies are sent in the eight-cookie case and only eight are kept. Error and warning bodies
// must be exactly two bytes, so a three-byte error is Malformed.
const KeCase kKeCases[] = {
    {"a good response", Cat({kProto, kAead, kCookie, kCookie, kEnd}), KeStatus::Complete, 2},
    {"order does not matter", Cat({kCookie, kAead, kProto, kEnd}), KeStatus::Complete, 1},
    {"bytes after end of message are not read", Cat({kProto, kAead, kCookie, kEnd, {0xFF}}),
     KeStatus::Complete, 1},
    {"at most eight cookies kept",
     Cat({kProto, kAead, kCookie, kCookie, kCookie, kCookie, kCookie, kCookie, kCookie, kCookie,
          kCookie, kEnd}),
     KeStatus::Complete, 8},
    {"an unknown non-critical record is skipped",
     Cat({kProto, Raw(0x4000 - 1, {1, 2, 3}), kAead, kCookie, kEnd}), KeStatus::Complete, 1},
    {"server and port",
     Cat({kProto, kAead, kCookie, R(KeRecordType::NtpServer, {'a', '.', 'b'}),
          R(KeRecordType::NtpPort, {0x12, 0x34}), kEnd}),
     KeStatus::Complete, 1},
    {"nothing yet", {}, KeStatus::Incomplete},
    {"half a header", {0x80}, KeStatus::Incomplete},
    {"a body cut short", Cat({kProto, {0x80, 0x04, 0, 2, 0}}), KeStatus::Incomplete},
    {"no end of message", Cat({kProto, kAead, kCookie}), KeStatus::Incomplete},
    {"an error record", Cat({kProto, R(KeRecordType::Error, {0, 1}), kEnd}), KeStatus::ServerError,
     0, 1},
    {"a warning record", Cat({kProto, kAead, kCookie, R(KeRecordType::Warning, {0x80, 0}), kEnd}),
     KeStatus::ServerWarning, 0, 0x8000},
    {"an error record of three bytes", Cat({R(KeRecordType::Error, {0, 1, 2}), kEnd}),
     KeStatus::Malformed},
    {"an unknown critical record",
     Cat({kProto, R(static_cast<KeRecordType>(0x1234), {}), kAead, kCookie, kEnd}),
     KeStatus::UnknownCritical},
    {"no next protocol", Cat({kAead, kCookie, kEnd}), KeStatus::NoProtocol},
    {"an empty next protocol", Cat({R(KeRecordType::NextProtocol, {}), kAead, kCookie, kEnd}),
     KeStatus::NoProtocol},
    {"another protocol", Cat({R(KeRecordType::NextProtocol, {0, 1}), kAead, kCookie, kEnd}),
     KeStatus::NoProtocol},
    {"two protocols", Cat({R(KeRecordType::NextProtocol, {0, 0, 0, 1}), kAead, kCookie, kEnd}),
     KeStatus::NoProtocol},
    {"two next-protocol records", Cat({kProto, kProto, kAead, kCookie, kEnd}),
     KeStatus::NoProtocol},
    {"an odd next protocol", Cat({R(KeRecordType::NextProtocol, {0}), kAead, kCookie, kEnd}),
     KeStatus::Malformed},
    {"no AEAD record", Cat({kProto, kCookie, kEnd}), KeStatus::NoAead},
    {"an empty AEAD record (no algorithm in common)",
     Cat({kProto, R(KeRecordType::AeadAlgorithm, {}), kEnd}), KeStatus::NoAead},
    {"another AEAD", Cat({kProto, R(KeRecordType::AeadAlgorithm, {0, 30}), kCookie, kEnd}),
     KeStatus::NoAead},
    {"no cookies", Cat({kProto, kAead, kEnd}), KeStatus::NoCookies},
    {"an empty cookie", Cat({kProto, kAead, R(KeRecordType::NewCookie, {}), kEnd}),
     KeStatus::Malformed},
    {"end of message with a body",
     Cat({kProto, kAead, kCookie, R(KeRecordType::EndOfMessage, {0, 0})}), KeStatus::Malformed},
    {"a port of one byte", Cat({kProto, kAead, kCookie, R(KeRecordType::NtpPort, {1}), kEnd}),
     KeStatus::Malformed},
    {"port zero", Cat({kProto, kAead, kCookie, R(KeRecordType::NtpPort, {0, 0}), kEnd}),
     KeStatus::Malformed},
    {"an empty server", Cat({kProto, kAead, kCookie, R(KeRecordType::NtpServer, {}), kEnd}),
     KeStatus::Malformed},
    {"a server with a blank",
     Cat({kProto, kAead, kCookie, R(KeRecordType::NtpServer, {'a', ' ', 'b'}), kEnd}),
     KeStatus::Malformed},
    {"two servers",
     Cat({kProto, kAead, kCookie, R(KeRecordType::NtpServer, {'a'}),
          R(KeRecordType::NtpServer, {'b'}), kEnd}),
     KeStatus::Malformed},
};

TEST(NtsKeRecordTest, ResponsesAreTakenOnlyWhenWhole) {
  for (const auto& c : kKeCases) {
    SCOPED_TRACE(c.name);
    const auto result = nts::ParseKeResponse(c.stream);
    // Printing KeStatusText names the status that was actually returned when it differs from the
    // expected one.
    EXPECT_EQ(result.status, c.status) << nts::KeStatusText(result.status);
    EXPECT_EQ(result.response.cookies.size(), c.cookies);
    EXPECT_EQ(result.code, c.code);
  }
}

TEST(NtsKeRecordTest, ServerPortAndCookiesComeThroughAsSent) {
  Bytes cookie(37);
  // Cookie bytes 0 to 36 show that the cookie body comes through byte for byte.
  for (std::size_t i = 0; i < cookie.size(); ++i) cookie[i] = static_cast<std::uint8_t>(i);
  const Bytes stream =
      Cat({kProto, kAead, R(KeRecordType::NewCookie, cookie),
           R(KeRecordType::NtpServer, {'1', '2', '7', '.', '0', '.', '0', '.', '3'}),
           R(KeRecordType::NtpPort, {0x12, 0x34}), kEnd});
  const auto result = nts::ParseKeResponse(stream);
  ASSERT_EQ(result.status, KeStatus::Complete);
  // consumed covering the whole stream shows the parser stopped exactly at end of message.
  EXPECT_EQ(result.consumed, stream.size());
  EXPECT_EQ(result.response.cookies.at(0), cookie);
  EXPECT_EQ(result.response.ntpServer, std::optional<std::string>("127.0.0.3"));
  EXPECT_EQ(result.response.ntpPort, std::optional<std::uint16_t>(0x1234));
}

// ---- AES-SIV-CMAC
// ---------------------------------------------------------------------------------

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  // Each byte is seed + 7i modulo 256, giving deterministic data that differs between seeds.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// GnuTLS's own AES-SIV, a second implementation to agree with.
Bytes GnutlsSeal(const Bytes& key, const Bytes& nonce, const Bytes& ad, const Bytes& plaintext) {
  gnutls_aead_cipher_hd_t handle;
  gnutls_datum_t k{const_cast<unsigned char*>(key.data()), static_cast<unsigned>(key.size())};
  // EXPECT is used rather than ASSERT because gtest's fatal assertions only work in functions that
  // return void.
  EXPECT_EQ(gnutls_aead_cipher_init(&handle, GNUTLS_CIPHER_AES_128_SIV, &k), 0);
  Bytes out(plaintext.size() + 16);
  // size goes in as the buffer's capacity, and GnuTLS overwrites it with the length it wrote,
  // which the resize below applies.
  std::size_t size = out.size();
  EXPECT_EQ(gnutls_aead_cipher_encrypt(handle, nonce.data(), nonce.size(), ad.data(), ad.size(), 16,
                                       plaintext.data(), plaintext.size(), out.data(), &size),
            0);
  gnutls_aead_cipher_deinit(handle);
  out.resize(size);
  return out;
}

TEST(AesSivCmacTest, AgreesWithGnutlsAndOpensWhatItSealed) {
  const Bytes key = Pattern(32, 1), nonce = Pattern(16, 2);
  // The sizes cover empty input, one byte, exactly one 16-byte block, one past a block and several
  // blocks.
  for (const std::size_t adSize : {0u, 1u, 48u, 300u}) {
    for (const std::size_t textSize : {0u, 1u, 16u, 17u, 200u}) {
      SCOPED_TRACE(std::to_string(adSize) + " + " + std::to_string(textSize));
      const Bytes ad = Pattern(adSize, 3), text = Pattern(textSize, 4);
      const Bytes sealed = nts::SivSeal(key, nonce, ad, text);
      ASSERT_EQ(sealed.size(), textSize + 16);
      EXPECT_EQ(sealed, GnutlsSeal(key, nonce, ad, text));
      EXPECT_EQ(nts::SivOpen(key, nonce, ad, sealed), std::optional<Bytes>(text));
    }
  }
}

TEST(AesSivCmacTest, AnyChangedBitFailsToOpen) {
  const Bytes key = Pattern(32, 1), nonce = Pattern(16, 2), ad = Pattern(60, 3),
              text = Pattern(20, 4);
  const Bytes sealed = nts::SivSeal(key, nonce, ad, text);
  auto flipped = [](Bytes b, std::size_t bit) {
    // bit / 8 picks the byte and bit % 8 the bit within it, so bit 13 flips 0x20 in byte 1.
    b[bit / 8] ^= static_cast<std::uint8_t>(1u << bit % 8);
    return b;
  };
  // Steps of 13, 5 and 7 sample the key, nonce and associated data, while every single bit of the
  // sealed output is tried.
  for (std::size_t bit = 0; bit < key.size() * 8; bit += 13)
    EXPECT_FALSE(nts::SivOpen(flipped(key, bit), nonce, ad, sealed)) << "key bit " << bit;
  for (std::size_t bit = 0; bit < nonce.size() * 8; bit += 5)
    EXPECT_FALSE(nts::SivOpen(key, flipped(nonce, bit), ad, sealed)) << "nonce bit " << bit;
  for (std::size_t bit = 0; bit < ad.size() * 8; bit += 7)
    EXPECT_FALSE(nts::SivOpen(key, nonce, flipped(ad, bit), sealed)) << "data bit " << bit;
  for (std::size_t bit = 0; bit < sealed.size() * 8; ++bit)
    EXPECT_FALSE(nts::SivOpen(key, nonce, ad, flipped(sealed, bit))) << "sealed bit " << bit;
  // Fifteen bytes are shorter than the 16-byte tag and a 31-byte key has the wrong length, so both
  // must fail to open.
  EXPECT_FALSE(nts::SivOpen(key, nonce, ad, Bytes(15, 0)));
  EXPECT_FALSE(nts::SivOpen(Bytes(31, 0), nonce, ad, sealed));
}

// ---- Extension fields and the reply checks
// -------------------------------------------------------

TEST(NtsExtensionFieldTest, FieldsArePaddedToFourAndSplitBack) {
  Bytes packet(48, 0);
  nts::AppendExtensionField(packet, 0x0104, Pattern(5, 9));
  nts::AppendExtensionField(packet, 0x0204, {});
  // The 5-byte body plus its 4-byte header pads to 12, and the empty field is its 4-byte header
  // alone: 48 + 12 + 4.
  ASSERT_EQ(packet.size(), 48u + 12 + 4);
  // The length word, 12, counts the field's header and padding.
  EXPECT_EQ((Bytes(packet.begin() + 48, packet.begin() + 52)), (Bytes{0x01, 0x04, 0, 12}));
  EXPECT_EQ(packet[48 + 4 + 5], 0);
  const auto fields = nts::SplitExtensionFields(packet);
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].type, 0x0104);
  EXPECT_EQ((*fields)[0].offset, 48u);
  // The body reported back includes the 3 zero bytes of padding.
  EXPECT_EQ((*fields)[0].body.size(), 8u);
  // The second field starts at 48 + 12 = 60.
  EXPECT_EQ((*fields)[1].offset, 60u);
  EXPECT_TRUE((*fields)[1].body.empty());
}

TEST(NtsExtensionFieldTest, BytesThatDoNotDivideIntoFieldsAreRefused) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"no header", Bytes(47, 0)},
      {"two bytes after the header", Bytes{0, 1}},
      {"length below four", Bytes{1, 4, 0, 0}},
      {"length not a multiple of four", Bytes{1, 4, 0, 6, 0, 0}},
      {"length past the end", Bytes{1, 4, 0, 12, 0, 0, 0, 0}},
      {"a legacy MAC after a field",
       Bytes{1, 4, 0, 4, 0, 0, 0, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
  };
  for (const auto& [name, tail] : cases) {
    // Only "no header" is tested on its own 47 bytes; every other tail follows a 48-byte header.
    Bytes packet = std::string(name) == "no header" ? tail : Cat({Bytes(48, 0), tail});
    EXPECT_FALSE(nts::SplitExtensionFields(packet)) << name;
  }
  EXPECT_TRUE(nts::SplitExtensionFields(Bytes(48, 0)));  // a header alone has no fields
}

// A server of the test's own: answers a request the way RFC 8915 says, sealing with s2c.
struct ReplyParts {
  // The defaults build an authentic reply, and each case changes one part to spoil or remove it.
  bool identifier = true, ours = true, authenticator = true, goodTag = true;
  std::uint8_t stratum = 2;
  const char* referenceId = "GPS\0";
  std::size_t cookies = 1;
};

const Bytes kId = Pattern(32, 20), kC2s = Pattern(32, 40), kS2c = Pattern(32, 60);

Bytes ServerReply(const ReplyParts& p) {
  Bytes reply(48, 0);
  reply[0] = 0x24;
  reply[1] = p.stratum;
  std::copy(p.referenceId, p.referenceId + 4, reply.begin() + 12);
  reply[40] = 0xE0;
  if (p.identifier) {
    Bytes id = kId;
    // Flipping the identifier's last bit makes it another request's identifier.
    if (!p.ours) id[31] ^= 1;
    nts::AppendExtensionField(reply, nts::kUniqueIdentifierField, id);
  }
  if (p.authenticator) {
    Bytes inner;
    // Cookies travel as extension fields inside the encrypted part of the authenticator.
    for (std::size_t i = 0; i < p.cookies; ++i)
      nts::AppendExtensionField(inner, nts::kCookieField,
                                Pattern(100, static_cast<std::uint8_t>(i)));
    const Bytes nonce = Pattern(16, 80);
    // The reply so far, header and identifier, is the associated data, so the authenticator covers
    // everything placed before it.
    Bytes sealed = nts::SivSeal(kS2c, nonce, reply, inner);
    if (!p.goodTag) sealed[0] ^= 0x80;
    // The authenticator body is the nonce length, the ciphertext length as a big-endian word, then
    // the nonce and the ciphertext.
    Bytes body = {0, 16, static_cast<std::uint8_t>(sealed.size() >> 8),
                  static_cast<std::uint8_t>(sealed.size())};
    body.insert(body.end(), nonce.begin(), nonce.end());
    body.insert(body.end(), sealed.begin(), sealed.end());
    nts::AppendExtensionField(reply, nts::kAuthenticatorField, body);
  }
  return reply;
}

TEST(NtsReplyTest, OnlyOurIdentifierAndAGoodAuthenticatorMakeAReplyAuthentic) {
  struct Case {
    const char* name;
    ReplyParts parts;
    nts::NtsVerdict verdict;
    std::size_t cookies;
  };
  // Cookies count only when the reply is authentic. A NAK needs stratum 0, the NTSN kiss code and
  // our identifier; with another identifier the verdict is NotOurs, and any other kiss code is
  // Unauthenticated.
  const Case cases[] = {
      {"authentic, one cookie", {}, nts::NtsVerdict::Authentic, 1},
      {"authentic, three cookies", {.cookies = 3}, nts::NtsVerdict::Authentic, 3},
      {"authentic, none", {.cookies = 0}, nts::NtsVerdict::Authentic, 0},
      {"another identifier", {.ours = false}, nts::NtsVerdict::NotOurs, 0},
      {"no identifier", {.identifier = false}, nts::NtsVerdict::NotOurs, 0},
      {"a bad tag", {.goodTag = false}, nts::NtsVerdict::Unauthenticated, 0},
      {"no authenticator", {.authenticator = false}, nts::NtsVerdict::Unauthenticated, 0},
      {"a NAK",
       {.authenticator = false, .stratum = 0, .referenceId = "NTSN"},
       nts::NtsVerdict::Nak,
       0},
      {"a NAK for another identifier",
       {.ours = false, .authenticator = false, .stratum = 0, .referenceId = "NTSN"},
       nts::NtsVerdict::NotOurs,
       0},
      {"another kiss code",
       {.authenticator = false, .stratum = 0, .referenceId = "RATE"},
       nts::NtsVerdict::Unauthenticated,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto check = nts::CheckNtsReply(ServerReply(c.parts), kId, kS2c);
    EXPECT_EQ(check.verdict, c.verdict);
    EXPECT_EQ(check.cookies.size(), c.cookies);
  }
  // The other direction's key does not open the server's authenticator.
  EXPECT_EQ(nts::CheckNtsReply(ServerReply({}), kId, kC2s).verdict,
            nts::NtsVerdict::Unauthenticated);
  // An identifier placed after the authenticator is not covered by it.
  Bytes late = ServerReply({.identifier = false});
  nts::AppendExtensionField(late, nts::kUniqueIdentifierField, kId);
  // The appended identifier lies outside the associated data that was sealed, so the reply does
  // not prove it is ours.
  EXPECT_EQ(nts::CheckNtsReply(late, kId, kS2c).verdict, nts::NtsVerdict::NotOurs);
  Bytes cut = ServerReply({});
  cut.pop_back();
  // Dropping the last byte makes the final field's length run past the end.
  EXPECT_EQ(nts::CheckNtsReply(cut, kId, kS2c).verdict, nts::NtsVerdict::Malformed);
}

TEST(NtsRequestTest, TheRequestCarriesItsFieldsInOrderAndTheServerCanVerifyIt) {
  Bytes header(48, 0);
  // 0x23 is version 4 with mode 3, a client request.
  header[0] = 0x23;
  const Bytes cookie = Pattern(100, 5), nonce = Pattern(16, 6);
  // The 2 here shows up below as two placeholder fields of type 0x0304.
  const Bytes request = nts::BuildNtsRequest(header, {kId, cookie, 2, nonce, kC2s});
  const auto fields = nts::SplitExtensionFields(request);
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 5u);
  // Fields come in order: unique identifier, cookie, two cookie placeholders, then the
  // authenticator.
  const std::uint16_t types[] = {0x0104, 0x0204, 0x0304, 0x0304, 0x0404};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((*fields)[i].type, types[i]) << i;
  EXPECT_EQ(Bytes((*fields)[0].body.begin(), (*fields)[0].body.end()), kId);
  EXPECT_EQ(Bytes((*fields)[1].body.begin(), (*fields)[1].body.end()), cookie);
  // A placeholder is as long as the cookie it stands for.
  EXPECT_EQ((*fields)[2].body.size(), cookie.size());
  // Authenticator: nonce length 16, ciphertext length 16 (the tag alone), then both.
  const auto auth = (*fields)[4].body;
  ASSERT_EQ(auth.size(), 4u + 16 + 16);
  EXPECT_EQ((Bytes(auth.begin(), auth.begin() + 4)), (Bytes{0, 16, 0, 16}));
  EXPECT_EQ(Bytes(auth.begin() + 4, auth.begin() + 20), nonce);
  // The associated data is the request up to where the authenticator field starts.
  const Bytes ad(request.begin(),
                 request.begin() + static_cast<std::ptrdiff_t>((*fields)[4].offset));
  // With nothing to encrypt, opening with the client-to-server key gives back an empty plaintext.
  EXPECT_EQ(nts::SivOpen(kC2s, nonce, ad, auth.subspan(20)), std::optional<Bytes>(Bytes{}));
}

}  // namespace
