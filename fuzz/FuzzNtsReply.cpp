// 0 to 100 arbitrary bytes, two ways. Taken after a 48-byte header as a reply's extension fields:
// the splitter must cover exactly the bytes or refuse them, and the reply check must never fault
// or call forged bytes authentic. Taken as the encrypted fields of a reply that we seal with the
// server's key: the check must call it authentic and give back exactly its cookie fields.
#include "AesSivCmac.h"
#include "NtpPacket.h"
#include "NtsExtensionFields.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

const std::vector<std::uint8_t> kId(32, 0x11);
const std::vector<std::uint8_t> kKey(32, 0x22);
const std::vector<std::uint8_t> kNonce(16, 0x33);

// The fields must lie end to end from byte 48 to the last byte, each a multiple of 4 long.
void CheckSplit(const std::vector<std::uint8_t>& packet) {
  const auto fields = nts::SplitExtensionFields(packet);
  if (!fields) return;
  std::size_t at = kNtpHeaderSize;
  for (const auto& f : *fields) {
    Require(f.offset == at);
    Require(f.body.data() == packet.data() + at + 4);
    Require((f.body.size() + 4) % 4 == 0);
    at += 4 + f.body.size();
  }
  Require(at == packet.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 100) return 0;

  // As received: header, our identifier, then the fuzzer's bytes.
  std::vector<std::uint8_t> received(kNtpHeaderSize, 0);
  received[1] = 2;
  nts::AppendExtensionField(received, nts::kUniqueIdentifierField, kId);
  received.insert(received.end(), data, data + size);
  CheckSplit(received);
  const auto forged = nts::CheckNtsReply(received, kId, kKey);
  Require(forged.verdict != nts::NtsVerdict::Authentic);
  Require(forged.cookies.empty());

  // As sealed by the server: the fuzzer's bytes are the encrypted fields.
  std::vector<std::uint8_t> reply(kNtpHeaderSize, 0);
  reply[1] = 2;
  nts::AppendExtensionField(reply, nts::kUniqueIdentifierField, kId);
  const std::vector<std::uint8_t> inner(data, data + size);
  const auto sealed = nts::SivSeal(kKey, kNonce, reply, inner);
  std::vector<std::uint8_t> body;
  AppendWord16(body, static_cast<std::uint16_t>(kNonce.size()));
  AppendWord16(body, static_cast<std::uint16_t>(sealed.size()));
  body.insert(body.end(), kNonce.begin(), kNonce.end());
  body.insert(body.end(), sealed.begin(), sealed.end());
  nts::AppendExtensionField(reply, nts::kAuthenticatorField, body);
  const auto check = nts::CheckNtsReply(reply, kId, kKey);
  Require(check.verdict == nts::NtsVerdict::Authentic);
  std::vector<std::vector<std::uint8_t>> expected;
  std::vector<std::uint8_t> asPacket(kNtpHeaderSize, 0);
  asPacket.insert(asPacket.end(), inner.begin(), inner.end());
  if (const auto fields = nts::SplitExtensionFields(asPacket))
    for (const auto& f : *fields)
      if (f.type == nts::kCookieField && !f.body.empty())
        expected.emplace_back(f.body.begin(), f.body.end());
  Require(check.cookies == expected);
  return 0;
}
