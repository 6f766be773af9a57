#include "ClockHelperProtocol.h"

#include <cerrno>
#include <type_traits>

namespace clock_helper {
namespace {

constexpr std::uint32_t kNanosecondsPerSecond = 1'000'000'000;

template <typename T>
void PutLittleEndian(T value, std::uint8_t* out) {
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i, bits >>= 8) out[i] = static_cast<std::uint8_t>(bits);
}

template <typename T>
T GetLittleEndian(const std::uint8_t* in) {
  std::make_unsigned_t<T> bits = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) bits = static_cast<decltype(bits)>(bits << 8 | in[i]);
  return static_cast<T>(bits);
}

}  // namespace

std::array<std::uint8_t, kRequestSize> EncodeRequest(const UtcTime& time) {
  std::array<std::uint8_t, kRequestSize> bytes{};
  bytes[0] = kVersion;
  PutLittleEndian(time.seconds, &bytes[1]);
  PutLittleEndian(time.nanoseconds, &bytes[9]);
  return bytes;
}

std::variant<UtcTime, int> DecodeRequest(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kRequestSize) return EBADMSG;
  if (bytes[0] != kVersion) return EPROTONOSUPPORT;
  const UtcTime time{GetLittleEndian<std::int64_t>(&bytes[1]),
                     GetLittleEndian<std::uint32_t>(&bytes[9])};
  if (time.nanoseconds >= kNanosecondsPerSecond) return EINVAL;
  if (time.seconds < 0 || time.seconds >= kLatestSeconds) return EINVAL;
  return time;
}

std::array<std::uint8_t, kAnswerSize> EncodeAnswer(const Answer& answer) {
  std::array<std::uint8_t, kAnswerSize> bytes{};
  bytes[0] = kVersion;
  bytes[1] = static_cast<std::uint8_t>(answer.outcome);
  PutLittleEndian(answer.error, &bytes[2]);
  return bytes;
}

std::optional<Answer> DecodeAnswer(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kAnswerSize || bytes[0] != kVersion) return std::nullopt;
  const auto outcome = static_cast<Outcome>(bytes[1]);
  if (outcome != Outcome::Set && outcome != Outcome::Refused) return std::nullopt;
  return Answer{outcome, GetLittleEndian<std::int32_t>(&bytes[2])};
}

}  // namespace clock_helper
