/*
 * Seals and opens time-security packets with AES-SIV-CMAC through the function table that Nettle()
 * returns. Each call keys a fresh context on the stack, so calls share no state. Sealing throws on
 * a bad key or nonce. Opening reports the same problems, a too-short input or a failed tag as an
 * empty result.
 */
#include "AesSivCmac.h"

#include "NettleFunctions.h"

#include <stdexcept>

namespace nts {

std::vector<std::uint8_t> SivSeal(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> nonce,
                                  std::span<const std::uint8_t> associated,
                                  std::span<const std::uint8_t> plaintext) {
  if (key.size() != SIV_CMAC_AES128_KEY_SIZE || nonce.size() < SIV_MIN_NONCE_SIZE)
    throw std::invalid_argument("AES-SIV: key of 32 bytes and a nonce needed");
  const NettleFunctions& nettle = Nettle();
  siv_cmac_aes128_ctx context;
  nettle.set_key(&context, key.data());
  // The output holds the tag plus one byte per plaintext byte, so 100 plaintext bytes give 116
  // sealed bytes.
  std::vector<std::uint8_t> sealed(plaintext.size() + SIV_DIGEST_SIZE);
  nettle.encrypt_message(&context, nonce.size(), nonce.data(), associated.size(), associated.data(),
                         sealed.size(), sealed.data(), plaintext.data());
  return sealed;
}

std::optional<std::vector<std::uint8_t>> SivOpen(std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> nonce,
                                                 std::span<const std::uint8_t> associated,
                                                 std::span<const std::uint8_t> sealed) {
  // These are the checks SivSeal makes, plus a length of at least the tag, so the subtraction
  // below cannot wrap.
  if (key.size() != SIV_CMAC_AES128_KEY_SIZE || nonce.size() < SIV_MIN_NONCE_SIZE ||
      sealed.size() < SIV_DIGEST_SIZE)
    return std::nullopt;
  const NettleFunctions& nettle = Nettle();
  siv_cmac_aes128_ctx context;
  nettle.set_key(&context, key.data());
  // 116 sealed bytes open to 100, and a sealed input of exactly the tag size opens to an empty
  // plaintext.
  std::vector<std::uint8_t> plaintext(sealed.size() - SIV_DIGEST_SIZE);
  // Zero means the tag does not verify against the nonce, the associated data and the ciphertext,
  // and the buffer is then dropped.
  if (nettle.decrypt_message(&context, nonce.size(), nonce.data(), associated.size(),
                             associated.data(), plaintext.size(), plaintext.data(),
                             sealed.data()) == 0)
    return std::nullopt;
  return plaintext;
}

}  // namespace nts
