#include "ClockService.h"

#include "PipeMessage.h"
#include "WindowsSupport.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace {

using Clock = std::chrono::steady_clock;

// The pipe's client end, or an invalid handle once no instance is free by the deadline. Opened
// at the identification level: the service may learn who asks, not act as them.
HANDLE Connect(const std::wstring& pipe, Clock::time_point deadline) {
  for (;;) {
    const HANDLE end = ::CreateFileW(
        pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (end != INVALID_HANDLE_VALUE) return end;
    // Every instance busy: wait for one, then race the other waiters for it.
    if (::GetLastError() != ERROR_PIPE_BUSY) return INVALID_HANDLE_VALUE;
    const DWORD left = MillisecondsLeft(deadline);
    if (left == 0 || !::WaitNamedPipeW(pipe.c_str(), left)) return INVALID_HANDLE_VALUE;
  }
}

}  // namespace

bool AskClockService(const std::wstring& pipe, const clock_helper::Request& request,
                     std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const win32::KernelHandle end(Connect(pipe, deadline));
  if (!end.valid()) return false;
  // One message each way: the service reads the request whole, and a longer answer is seen.
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!::SetNamedPipeHandleState(end.get(), &mode, nullptr, nullptr)) return false;

  auto asked = clock_helper::EncodeRequest(request);
  const auto wrote =
      TransferMessage(end.get(), true, asked.data(), static_cast<DWORD>(asked.size()), deadline);
  if (wrote != asked.size()) return false;
  std::array<std::uint8_t, clock_helper::kAnswerSize + 1> answer{};
  const auto got =
      TransferMessage(end.get(), false, answer.data(), static_cast<DWORD>(answer.size()), deadline);
  if (!got) return false;
  const auto decoded = clock_helper::DecodeAnswer(std::span(answer.data(), *got));
  return decoded && decoded->outcome == clock_helper::Outcome::Set;
}
