// AEAD_AES_SIV_CMAC_256 (RFC 5297, as RFC 5116 numbers it 15): the authenticated encryption of
// time-security packets. A value function over nettle's implementation; nettle is portable
// computation, not a system service, so it lives with the protocol rather than in platform/.
// On Linux nettle is opened at the first call of the process; when it cannot be, both functions
// raise EIdException. On Windows it is linked statically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nts {

inline constexpr std::size_t kSivTagSize = 16;

// tag (16 bytes) followed by the encrypted plaintext. key is 32 bytes; nonce at least 1 byte.
std::vector<std::uint8_t> SivSeal(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> nonce,
                                  std::span<const std::uint8_t> associated,
                                  std::span<const std::uint8_t> plaintext);

// The plaintext, or nothing when the tag does not verify (or the sizes are impossible).
std::optional<std::vector<std::uint8_t>> SivOpen(std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> nonce,
                                                 std::span<const std::uint8_t> associated,
                                                 std::span<const std::uint8_t> sealed);

}  // namespace nts
