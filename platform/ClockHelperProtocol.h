// What the window's process and the clock-setting helper (vesperon-settime) say to each other:
// one fixed-size request on the helper's standard input, one fixed-size answer on its standard
// output. Multi-byte fields are little-endian, whatever the machine.
//
//   request: version (1 byte) | UTC seconds since 1970 (signed, 8 bytes) | nanoseconds (4 bytes)
//   answer:  version (1 byte) | outcome (1 byte: 0 set, 1 refused) | errno when refused (4 bytes)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <optional>
#include <variant>

namespace clock_helper {

inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kRequestSize = 13;
inline constexpr std::size_t kAnswerSize = 6;

// A UTC time as the system clock takes it.
struct UtcTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const UtcTime&, const UtcTime&) = default;
};

inline constexpr std::int64_t kLatestSeconds = 8'277'292'036;  // 2232-04-23 UTC

enum class Outcome : std::uint8_t { Set = 0, Refused = 1 };

struct Answer {
  Outcome outcome = Outcome::Refused;
  std::int32_t error = 0;  // an errno value when refused, else 0
  friend bool operator==(const Answer&, const Answer&) = default;
};

std::array<std::uint8_t, kRequestSize> EncodeRequest(const UtcTime& time);

// The time asked for, or the errno that refuses the request: EBADMSG for a request that is not
// exactly kRequestSize bytes, EPROTONOSUPPORT for another version, EINVAL for nanoseconds of
// 10^9 or more or a time the system clock cannot be set to (before 1970, or at or after
// kLatestSeconds, the kernel's limit: what the uptime may add must still fit its 64-bit count
// of nanoseconds).
std::variant<UtcTime, int> DecodeRequest(std::span<const std::uint8_t> bytes);

std::array<std::uint8_t, kAnswerSize> EncodeAnswer(const Answer& answer);

// The answer, or nothing when the bytes are not exactly one well-formed answer.
std::optional<Answer> DecodeAnswer(std::span<const std::uint8_t> bytes);

}  // namespace clock_helper
