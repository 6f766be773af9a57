#include "AesSivCmac.h"

#include "Exceptions.h"
#include "SharedLibrary.h"

#include <nettle/siv-cmac.h>

#include <stdexcept>
#include <string>

namespace nts {
namespace {

// On Linux nettle is opened at the first time-security packet, not linked: a program that only
// asks plain servers never loads it. Its headers give the types and sizes; the functions come
// from this table. On Windows (VESPERON_NETTLE_LINKED) nettle is linked statically, built from
// the same source package, and the table holds its functions from the start.
#ifndef VESPERON_NETTLE_LINKED
// The run-time name of nettle 3.6 and later, whose interface the headers describe:
constexpr char kNettleFile[] = "libnettle.so.8";
#endif

struct NettleFunctions {
  decltype(&::siv_cmac_aes128_set_key) set_key = nullptr;
  decltype(&::siv_cmac_aes128_encrypt_message) encrypt_message = nullptr;
  decltype(&::siv_cmac_aes128_decrypt_message) decrypt_message = nullptr;
};

struct LoadedNettle {
  NettleFunctions functions;
  std::string failure;  // empty when every function was found
};

LoadedNettle LoadNettle() {
  LoadedNettle loaded;
#ifdef VESPERON_NETTLE_LINKED
  loaded.functions = {&::siv_cmac_aes128_set_key, &::siv_cmac_aes128_encrypt_message,
                      &::siv_cmac_aes128_decrypt_message};
  return loaded;
#else
  void* library = OpenSharedLibrary(kNettleFile, &loaded.failure);
  NettleFunctions& f = loaded.functions;
  // The names the headers' macros stand for.
  if (library == nullptr ||
      !(FindSymbol(library, "nettle_siv_cmac_aes128_set_key", &f.set_key, &loaded.failure) &&
        FindSymbol(library, "nettle_siv_cmac_aes128_encrypt_message", &f.encrypt_message,
                   &loaded.failure) &&
        FindSymbol(library, "nettle_siv_cmac_aes128_decrypt_message", &f.decrypt_message,
                   &loaded.failure)))
    f = {};
  return loaded;
#endif
}

// The table, loaded by the first call of the process and kept; safe from any thread. A failure
// is remembered, and raises EIdException at every call.
const NettleFunctions& Nettle() {
  static const LoadedNettle loaded = LoadNettle();
  if (!loaded.failure.empty())
    throw EIdException("AES-SIV: nettle could not be loaded: " + loaded.failure);
  return loaded.functions;
}

}  // namespace

std::vector<std::uint8_t> SivSeal(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> nonce,
                                  std::span<const std::uint8_t> associated,
                                  std::span<const std::uint8_t> plaintext) {
  if (key.size() != SIV_CMAC_AES128_KEY_SIZE || nonce.size() < SIV_MIN_NONCE_SIZE)
    throw std::invalid_argument("AES-SIV: key of 32 bytes and a nonce needed");
  const NettleFunctions& nettle = Nettle();
  siv_cmac_aes128_ctx context;
  nettle.set_key(&context, key.data());
  std::vector<std::uint8_t> sealed(plaintext.size() + SIV_DIGEST_SIZE);
  nettle.encrypt_message(&context, nonce.size(), nonce.data(), associated.size(),
                         associated.data(), sealed.size(), sealed.data(), plaintext.data());
  return sealed;
}

std::optional<std::vector<std::uint8_t>> SivOpen(std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> nonce,
                                                 std::span<const std::uint8_t> associated,
                                                 std::span<const std::uint8_t> sealed) {
  if (key.size() != SIV_CMAC_AES128_KEY_SIZE || nonce.size() < SIV_MIN_NONCE_SIZE ||
      sealed.size() < SIV_DIGEST_SIZE)
    return std::nullopt;
  const NettleFunctions& nettle = Nettle();
  siv_cmac_aes128_ctx context;
  nettle.set_key(&context, key.data());
  std::vector<std::uint8_t> plaintext(sealed.size() - SIV_DIGEST_SIZE);
  if (nettle.decrypt_message(&context, nonce.size(), nonce.data(), associated.size(),
                             associated.data(), plaintext.size(), plaintext.data(),
                             sealed.data()) == 0)
    return std::nullopt;
  return plaintext;
}

}  // namespace nts
