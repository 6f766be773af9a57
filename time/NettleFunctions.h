// nettle's AES-SIV-CMAC functions as a table, for AesSivCmac.cpp. Where the table's functions come
// from is the build's choice, one source per way: opened at the first call (NettleLoaded.cpp, on
// Linux) or linked in (NettleLinked.cpp, on Windows).
#pragma once

#include <nettle/siv-cmac.h>

namespace nts {

struct NettleFunctions {
  decltype(&::siv_cmac_aes128_set_key) set_key = nullptr;
  decltype(&::siv_cmac_aes128_encrypt_message) encrypt_message = nullptr;
  decltype(&::siv_cmac_aes128_decrypt_message) decrypt_message = nullptr;
};

// The table, ready by the first call of the process and kept; safe from any thread. Raises
// EIdException at every call when nettle could not be loaded.
const NettleFunctions& Nettle();

}  // namespace nts
