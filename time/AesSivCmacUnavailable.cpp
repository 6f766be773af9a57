// AES-SIV for a build without nettle (Windows, for now). Nothing reaches it there: the key
// exchange, which needs TLS 1.3 with key export, fails first. Should anything call it, sealing
// gives nothing to send and no reply opens.
#include "AesSivCmac.h"

namespace nts {

std::vector<std::uint8_t> SivSeal(std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                                  std::span<const std::uint8_t>, std::span<const std::uint8_t>) {
  return {};
}

std::optional<std::vector<std::uint8_t>> SivOpen(std::span<const std::uint8_t>,
                                                 std::span<const std::uint8_t>,
                                                 std::span<const std::uint8_t>,
                                                 std::span<const std::uint8_t>) {
  return std::nullopt;
}

}  // namespace nts
