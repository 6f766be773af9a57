/*
 * Builds the client's key-exchange request, parses the server's records into a KeResponse with a
 * status, and runs one exchange over TLS. RunKeyExchange resolves the host, connects, writes
 * KeyExchangeRequest, then reads chunks and re-parses the whole accumulated stream from its first
 * byte after each chunk, until ParseKeResponse reports anything but Incomplete. ParseKeResponse
 * keeps its state in locals only; the taken flags it hands to TakeOnlyChoice make any second
 * next-protocol or AEAD record a refusal. Both keys are exported from the TLS session before it is
 * closed.
 */
#include "NtsKeyExchange.h"

#include "HostAddress.h"
#include "IdUDPClient.h"
#include "NtpPacket.h"
#include "TlsClient.h"

#include <algorithm>
#include <array>

namespace nts {
namespace {

constexpr std::uint16_t kCriticalBit = 0x8000;
constexpr std::size_t kRecordHeaderSize = 4;

Bytes Words(std::initializer_list<std::uint16_t> words) {
  Bytes body;
  for (const std::uint16_t w : words) AppendWord16(body, w);
  return body;
}

// A record naming one of the choices we offered, here always exactly one: a next protocol or an
// AEAD algorithm. The body is 16-bit words; the first record of its kind, naming exactly our
// choice, is taken, and anything else is refused with `refusal`. What is wrong, or nothing.
std::optional<KeStatus> TakeOnlyChoice(std::span<const std::uint8_t> body, std::uint16_t offered,
                                       bool& taken, KeStatus refusal) {
  // An odd length is Malformed and is checked before taken is set, so it outranks the refusal.
  if (body.size() % 2 != 0) return KeStatus::Malformed;
  const bool first = !taken;
  taken = true;
  // The flag is set even when the record is refused. For example, an AEAD body of 00 0F 00 0F is
  // two words and returns NoAead, and so does a correct second AEAD record.
  if (!first || body.size() != 2 || ReadWord16(body.data()) != offered) return refusal;
  return std::nullopt;
}

// A server name: printable ASCII, no blanks, not empty.
bool IsServerName(std::span<const std::uint8_t> body) {
  // Only bytes 0x21 to 0x7E pass, so a space, a control byte or any byte above 0x7E fails.
  return !body.empty() &&
         std::all_of(body.begin(), body.end(), [](std::uint8_t c) { return c > 0x20 && c < 0x7F; });
}

// The key-exchange context of RFC 8915 section 5.1: protocol, AEAD, direction.
std::array<std::uint8_t, 5> ExporterContext(std::uint8_t direction) {
  // The five bytes are 00 00 00 0F then the direction. RunKeyExchange passes 0 for the
  // client-to-server key and 1 for the server-to-client key.
  return {static_cast<std::uint8_t>(kProtocolNtpV4 >> 8),
          static_cast<std::uint8_t>(kProtocolNtpV4 & 0xFF),
          static_cast<std::uint8_t>(kAeadAesSivCmac256 >> 8),
          static_cast<std::uint8_t>(kAeadAesSivCmac256 & 0xFF), direction};
}

}  // namespace

Bytes EncodeKeRecord(const KeRecord& record) {
  Bytes out;
  // The type is masked to 15 bits so the critical bit comes only from record.critical.
  AppendWord16(out, static_cast<std::uint16_t>((record.critical ? kCriticalBit : 0) |
                                               (record.type & 0x7FFF)));
  AppendWord16(out, static_cast<std::uint16_t>(record.body.size()));
  out.insert(out.end(), record.body.begin(), record.body.end());
  return out;
}

Bytes KeyExchangeRequest() {
  Bytes out;
  for (const KeRecord& r :
       {KeRecord{true, static_cast<std::uint16_t>(KeRecordType::NextProtocol),
                 Words({kProtocolNtpV4})},
        KeRecord{true, static_cast<std::uint16_t>(KeRecordType::AeadAlgorithm),
                 Words({kAeadAesSivCmac256})},
        KeRecord{true, static_cast<std::uint16_t>(KeRecordType::EndOfMessage), {}}}) {
    const Bytes one = EncodeKeRecord(r);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

const char* KeStatusText(KeStatus status) {
  switch (status) {
    case KeStatus::Complete: return "complete";
    case KeStatus::Incomplete: return "the response ended before its end-of-message record";
    case KeStatus::Malformed: return "a malformed record";
    case KeStatus::ServerError: return "the server sent an error record";
    case KeStatus::ServerWarning: return "the server sent a warning record";
    case KeStatus::UnknownCritical: return "an unknown critical record";
    case KeStatus::NoProtocol: return "no agreement on NTPv4 as the next protocol";
    case KeStatus::NoAead: return "no agreement on AEAD_AES_SIV_CMAC_256";
    case KeStatus::NoCookies: return "no cookies";
  }
  return "?";
}

KeParseResult ParseKeResponse(std::span<const std::uint8_t> stream) {
  KeParseResult result;
  bool protocolTaken = false, aeadTaken = false;
  std::size_t at = 0;
  // A failure clears the response, so a non-Complete result never carries cookies, a server or a
  // port. consumed stays 0.
  auto fail = [&](KeStatus status, std::uint16_t code = 0) {
    result.status = status;
    result.code = code;
    result.response = {};
    return result;
  };
  for (;;) {
    // This cannot underflow: at only moves past a record after the check below shows the record
    // fits. An empty stream is Incomplete.
    if (stream.size() - at < kRecordHeaderSize) return fail(KeStatus::Incomplete);
    const std::uint16_t word = ReadWord16(&stream[at]);
    const std::size_t length = ReadWord16(&stream[at + 2]);
    // A record whose body is not all there yet is Incomplete, not Malformed, so the caller reads
    // more.
    if (stream.size() - at - kRecordHeaderSize < length) return fail(KeStatus::Incomplete);
    const auto body = stream.subspan(at + kRecordHeaderSize, length);
    at += kRecordHeaderSize + length;
    const bool critical = (word & kCriticalBit) != 0;
    // Only the low 15 bits choose the case. A critical bit on a known type changes nothing here.
    switch (static_cast<KeRecordType>(word & 0x7FFF)) {
      case KeRecordType::EndOfMessage:
        // The checks run in a fixed order: a non-empty End of Message, then the protocol, the AEAD
        // and the cookies. Only the first failing one is reported.
        if (length != 0) return fail(KeStatus::Malformed);
        if (!protocolTaken) return fail(KeStatus::NoProtocol);
        if (!aeadTaken) return fail(KeStatus::NoAead);
        if (result.response.cookies.empty()) return fail(KeStatus::NoCookies);
        result.status = KeStatus::Complete;
        result.consumed = at;
        return result;
      case KeRecordType::NextProtocol:
        if (const auto wrong =
                TakeOnlyChoice(body, kProtocolNtpV4, protocolTaken, KeStatus::NoProtocol))
          return fail(*wrong);
        break;
      case KeRecordType::Error:
      case KeRecordType::Warning: {
        if (length != 2) return fail(KeStatus::Malformed);
        // Either record ends the parse at once. The two-byte body becomes the code that
        // RunKeyExchange adds to its message.
        const bool error = (word & 0x7FFF) == static_cast<std::uint16_t>(KeRecordType::Error);
        return fail(error ? KeStatus::ServerError : KeStatus::ServerWarning,
                    ReadWord16(body.data()));
      }
      case KeRecordType::AeadAlgorithm:
        if (const auto wrong =
                TakeOnlyChoice(body, kAeadAesSivCmac256, aeadTaken, KeStatus::NoAead))
          return fail(*wrong);
        break;
      case KeRecordType::NewCookie:
        if (length == 0) return fail(KeStatus::Malformed);
        // Cookies past kMaxCookies are dropped without error, so the first eight are the ones
        // kept.
        if (result.response.cookies.size() < kMaxCookies)
          result.response.cookies.emplace_back(body.begin(), body.end());
        break;
      case KeRecordType::NtpServer:
        // A second NtpServer record is Malformed even when it names the same server.
        if (!IsServerName(body) || result.response.ntpServer) return fail(KeStatus::Malformed);
        result.response.ntpServer.emplace(body.begin(), body.end());
        break;
      case KeRecordType::NtpPort:
        // A body other than two bytes, a second port record, or port 0 is Malformed.
        if (length != 2 || result.response.ntpPort || ReadWord16(body.data()) == 0)
          return fail(KeStatus::Malformed);
        result.response.ntpPort = ReadWord16(body.data());
        break;
      default:
        // Unknown non-critical records are skipped, and their bytes still count toward consumed.
        if (critical) return fail(KeStatus::UnknownCritical);
        break;
    }
  }
}

KeSession RunKeyExchange(const std::string& host, std::uint16_t port,
                         std::chrono::steady_clock::time_point deadline) {
  // The host is read once, by the rules of a plain row, a name's lookup within the deadline. The
  // connection goes to the address they give; the certificate must carry the name as the row
  // writes it, or for a dotted quad the address in its plain form ("127.000.000.001" is
  // certified as 127.0.0.1).
  const std::uint32_t address = TIdUDPClient::ResolveAddressBefore(host, deadline);
  // For a dotted quad the certificate name is the resolved address re-printed, not the text as
  // written.
  const std::string certifiedName = IsDottedQuad(host) ? DottedQuadText(address) : host;
  TlsClient tls;
  tls.Connect(address, port, certifiedName, kKeAlpn, deadline);
  tls.Write(KeyExchangeRequest(), deadline);

  // The server answers with one response and may then close; read until it is complete.
  Bytes stream;
  std::array<std::uint8_t, 4096> chunk;
  KeParseResult parsed;
  for (;;) {
    // A read of 0 bytes ends the loop below. A stream still Incomplete at that point is then
    // thrown as Incomplete.
    const std::size_t got = tls.Read(chunk, deadline);
    stream.insert(stream.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    parsed = ParseKeResponse(stream);
    if (parsed.status != KeStatus::Incomplete) break;
    // Once the stream exceeds kMaxKeResponseBytes, reading stops even though the server may still
    // be sending.
    if (got == 0 || stream.size() > kMaxKeResponseBytes) break;
  }
  // Every status but Complete throws, and the message names the host and the status text.
  if (parsed.status != KeStatus::Complete) {
    std::string text =
        std::string("key exchange with ") + host + ": " + KeStatusText(parsed.status);
    if (parsed.status == KeStatus::ServerError || parsed.status == KeStatus::ServerWarning)
      text += " (code " + std::to_string(parsed.code) + ")";
    throw ENtsError(text);
  }
  KeSession session;
  // The keys come from the live TLS session, so both exports must happen before Close.
  session.clientToServerKey = tls.ExportKey(kExporterLabel, ExporterContext(0), kAeadKeySize);
  session.serverToClientKey = tls.ExportKey(kExporterLabel, ExporterContext(1), kAeadKeySize);
  session.response = std::move(parsed.response);
  session.address = address;
  tls.Close();
  return session;
}

}  // namespace nts
