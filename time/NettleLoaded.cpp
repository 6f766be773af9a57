// nettle opened at the first time-security packet, not linked: a program that only asks plain
// servers never loads it. Its headers give the types and sizes; the functions come from the
// library found at run time.
#include "NettleFunctions.h"

#include "Exceptions.h"
#include "SharedLibrary.h"

#include <string>

namespace nts {
namespace {

// The run-time name of nettle 3.6 and later, whose interface the headers describe:
constexpr char kNettleFile[] = "libnettle.so.8";

struct LoadedNettle {
  NettleFunctions functions;
  std::string failure;  // empty when every function was found
};

LoadedNettle LoadNettle() {
  LoadedNettle loaded;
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
}

}  // namespace

// A failure is remembered, and raises at every call.
const NettleFunctions& Nettle() {
  static const LoadedNettle loaded = LoadNettle();
  if (!loaded.failure.empty())
    throw EIdException("AES-SIV: nettle could not be loaded: " + loaded.failure);
  return loaded.functions;
}

}  // namespace nts
