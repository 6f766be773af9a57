/*
 * Packs and unpacks the clock helper's fixed-size request and answer byte by byte, and ages a
 * decoded request to the moment the helper acts. DecodeRequest and TimeToSet both apply Settable,
 * so a time is checked once as received and again after the elapsed boot-clock time is added.
 * Refusals come back as errno values inside the variant, not as exceptions.
 */
#include "ClockHelperProtocol.h"

#include "EarliestTime.h"

#include <cerrno>
#include <type_traits>

namespace clock_helper {
namespace {

constexpr std::uint32_t kNanosecondsPerSecond = 1'000'000'000;

template <typename T>
void PutLittleEndian(T value, std::uint8_t* out) {
  // Shifting the unsigned form writes two's-complement bytes for negative values: an int64 of -1
  // gives eight 0xFF bytes.
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i, bits >>= 8) out[i] = static_cast<std::uint8_t>(bits);
}

template <typename T>
T GetLittleEndian(const std::uint8_t* in) {
  std::make_unsigned_t<T> bits = 0;
  // Reads from the last byte down, so in[0] ends up as the lowest byte: bytes 01 00 00 00 give 1.
  for (std::size_t i = sizeof(T); i-- > 0;) bits = static_cast<decltype(bits)>(bits << 8 | in[i]);
  return static_cast<T>(bits);
}

bool Settable(const UtcTime& time) {
  return time.nanoseconds < kNanosecondsPerSecond && time.seconds >= kEarliestUtcSeconds &&
         time.seconds < kLatestSeconds;
}

}  // namespace

std::array<std::uint8_t, kRequestSize> EncodeRequest(const Request& request) {
  std::array<std::uint8_t, kRequestSize> bytes{};
  bytes[0] = kVersion;
  // The field offsets follow the layout: the version at 0, seconds at 1, nanoseconds at 9 and the
  // moment at 13, ending at 21, which is kRequestSize.
  PutLittleEndian(request.time.seconds, &bytes[1]);
  PutLittleEndian(request.time.nanoseconds, &bytes[9]);
  PutLittleEndian(request.moment, &bytes[13]);
  return bytes;
}

std::variant<Request, int> DecodeRequest(std::span<const std::uint8_t> bytes) {
  // The version first: a request of another version has another size.
  if (bytes.empty()) return EBADMSG;
  if (bytes[0] != kVersion) return EPROTONOSUPPORT;
  if (bytes.size() != kRequestSize) return EBADMSG;
  const Request request{
      {GetLittleEndian<std::int64_t>(&bytes[1]), GetLittleEndian<std::uint32_t>(&bytes[9])},
      GetLittleEndian<std::int64_t>(&bytes[13])};
  if (!Settable(request.time)) return EINVAL;
  return request;
}

std::variant<UtcTime, int> TimeToSet(const Request& request, std::int64_t now) {
  // Both sides come from one clock, which only counts up: a later moment is a forged one.
  if (request.moment > now) return EINVAL;
  // Compared as unsigned, so that no moment, however far back, overflows the difference.
  const auto elapsed = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(request.moment);
  if (elapsed > static_cast<std::uint64_t>(kLongestAge.count())) return ETIME;
  // At this point elapsed is at most five seconds of nanoseconds, so the sum cannot overflow. For
  // example, 0.9 s plus 2.3 s elapsed gives 3,200,000,000, which carries 3 seconds and leaves
  // 200,000,000.
  const std::uint64_t nanoseconds = request.time.nanoseconds + elapsed;
  const auto carried = static_cast<std::int64_t>(nanoseconds / kNanosecondsPerSecond);
  const UtcTime aged{request.time.seconds + carried,
                     static_cast<std::uint32_t>(nanoseconds % kNanosecondsPerSecond)};
  // Checked again because the carried seconds can push a valid request past kLatestSeconds.
  if (!Settable(aged)) return EINVAL;
  return aged;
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
  // Any other outcome byte is rejected, so an Answer never holds an unnamed enumerator.
  if (outcome != Outcome::Set && outcome != Outcome::Refused) return std::nullopt;
  return Answer{outcome, GetLittleEndian<std::int32_t>(&bytes[2])};
}

}  // namespace clock_helper
