#include "AesSivCmac.h"

#include <nettle/siv-cmac.h>

#include <stdexcept>

namespace nts {

std::vector<std::uint8_t> SivSeal(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> nonce,
                                  std::span<const std::uint8_t> associated,
                                  std::span<const std::uint8_t> plaintext) {
  if (key.size() != SIV_CMAC_AES128_KEY_SIZE || nonce.size() < SIV_MIN_NONCE_SIZE)
    throw std::invalid_argument("AES-SIV: key of 32 bytes and a nonce needed");
  siv_cmac_aes128_ctx context;
  siv_cmac_aes128_set_key(&context, key.data());
  std::vector<std::uint8_t> sealed(plaintext.size() + SIV_DIGEST_SIZE);
  siv_cmac_aes128_encrypt_message(&context, nonce.size(), nonce.data(), associated.size(),
                                  associated.data(), sealed.size(), sealed.data(),
                                  plaintext.data());
  return sealed;
}

std::optional<std::vector<std::uint8_t>> SivOpen(std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> nonce,
                                                 std::span<const std::uint8_t> associated,
                                                 std::span<const std::uint8_t> sealed) {
  if (key.size() != SIV_CMAC_AES128_KEY_SIZE || nonce.size() < SIV_MIN_NONCE_SIZE ||
      sealed.size() < SIV_DIGEST_SIZE)
    return std::nullopt;
  siv_cmac_aes128_ctx context;
  siv_cmac_aes128_set_key(&context, key.data());
  std::vector<std::uint8_t> plaintext(sealed.size() - SIV_DIGEST_SIZE);
  if (siv_cmac_aes128_decrypt_message(&context, nonce.size(), nonce.data(), associated.size(),
                                      associated.data(), plaintext.size(), plaintext.data(),
                                      sealed.data()) == 0)
    return std::nullopt;
  return plaintext;
}

}  // namespace nts
