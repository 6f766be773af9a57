// What the window's process and the clock-setting helper (vesperon-settime) say to each other:
// one fixed-size request on the helper's standard input, one fixed-size answer on its standard
// output. Multi-byte fields are little-endian, whatever the machine.
//
//   request: version (1 byte) | UTC seconds since 1970 (signed, 8 bytes) | nanoseconds (4 bytes)
//            | moment (signed, 8 bytes)
//   answer:  version (1 byte) | outcome (1 byte: 0 set, 1 refused) | errno when refused (4 bytes)
//
// The moment is when the UTC time was true, in nanoseconds on the boot clock (CLOCK_BOOTTIME,
// which setting the time does not move). The helper sets the time plus what has elapsed on that
// clock since, so that its own start-up, which takes longer than an exchange's error, does not
// leave the clock behind.
#pragma once

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <optional>
#include <variant>

namespace clock_helper {

inline constexpr std::uint8_t kVersion = 2;
inline constexpr std::size_t kRequestSize = 21;
inline constexpr std::size_t kAnswerSize = 6;

// A UTC time as the system clock takes it.
struct UtcTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const UtcTime&, const UtcTime&) = default;
};

// A time to set, and the moment it was true (boot-clock nanoseconds).
struct Request {
  UtcTime time;
  std::int64_t moment = 0;
  friend bool operator==(const Request&, const Request&) = default;
};

inline constexpr std::int64_t kLatestSeconds = 8'277'292'036;  // 2232-04-18 23:47:16 UTC

// How old a request's moment may be when the helper sets the clock: as long as its caller waits
// for it (posix/ClockHelper.h).
inline constexpr std::chrono::nanoseconds kLongestAge = std::chrono::seconds(5);

enum class Outcome : std::uint8_t { Set = 0, Refused = 1 };

struct Answer {
  Outcome outcome = Outcome::Refused;
  std::int32_t error = 0;  // an errno value when refused, else 0
  friend bool operator==(const Answer&, const Answer&) = default;
};

// The refusal of a change that no system log was told of: the Linux helper's line before the
// change was not read by the log within its bound, or there is no log (no /dev/log). An errno
// value of its own (ENOLINK), which none of the calls the helper makes gives.
inline constexpr std::int32_t kUnrecorded = ENOLINK;

// Now on the clock of request moments, in nanoseconds: CLOCK_BOOTTIME, read from the kernel
// itself rather than through the C library, so that the caller and the helper always read the
// same clock, whatever is interposed on the caller's (libfaketime speeds it up in a test).
std::int64_t MomentNow();

std::array<std::uint8_t, kRequestSize> EncodeRequest(const Request& request);

// The request, or the errno that refuses it: EPROTONOSUPPORT for another version (the first,
// which had no moment, among them), EBADMSG for an empty request or one of this version that is
// not exactly kRequestSize bytes, EINVAL for nanoseconds of 10^9 or more or a time the clock is
// not set to: before the program was built (kEarliestUtcSeconds, EarliestTime.h), or at or after
// kLatestSeconds, the kernel's limit (what the uptime may add must still fit its 64-bit count
// of nanoseconds).
std::variant<Request, int> DecodeRequest(std::span<const std::uint8_t> bytes);

// The time to set at boot-clock moment `now`: the request's time plus what has elapsed since its
// moment. Or the errno that refuses it: EINVAL for a moment after `now` (no caller can have
// read it yet) or a time that ages past kLatestSeconds, ETIME for a moment more than
// kLongestAge before `now` (the caller has given up on the answer).
std::variant<UtcTime, int> TimeToSet(const Request& request, std::int64_t now);

std::array<std::uint8_t, kAnswerSize> EncodeAnswer(const Answer& answer);

// The answer, or nothing when the bytes are not exactly one well-formed answer.
std::optional<Answer> DecodeAnswer(std::span<const std::uint8_t> bytes);

}  // namespace clock_helper
