// nettle linked statically, built from the same source package as the system's: the table holds
// its functions from the start, and nothing can fail to load.
#include "NettleFunctions.h"

namespace nts {

const NettleFunctions& Nettle() {
  static const NettleFunctions linked = {&::siv_cmac_aes128_set_key,
                                         &::siv_cmac_aes128_encrypt_message,
                                         &::siv_cmac_aes128_decrypt_message};
  return linked;
}

}  // namespace nts
