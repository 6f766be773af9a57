#include "PipeServer.h"

#include "AuditLine.h"
#include "EventLog.h"
#include "PipeMessage.h"
#include "PipeSecurity.h"
#include "SystemClock.h"
#include "WindowsSupport.h"

#include <sddl.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <optional>
#include <span>
#include <variant>

namespace {

using Clock = std::chrono::steady_clock;

// One change at a time, however many instances are connected.
std::mutex clockChange;

// The request: one message, read into room for one byte more than a well-formed one, so that a
// longer message is seen as long (a message that does not fit fails the read: the room's
// worth is what counts then). Nothing when none came within the limit.
std::optional<std::vector<std::uint8_t>> ReadRequest(HANDLE pipe, Clock::time_point deadline) {
  std::vector<std::uint8_t> bytes(clock_helper::kRequestSize + 1);
  const auto got =
      TransferMessage(pipe, false, bytes.data(), static_cast<DWORD>(bytes.size()), deadline);
  if (got) {
    bytes.resize(*got);
    return bytes;
  }
  if (::GetLastError() == ERROR_MORE_DATA) return bytes;
  return std::nullopt;
}

void WriteAnswer(HANDLE pipe, int error, Clock::time_point deadline) {
  auto answer = clock_helper::EncodeAnswer(
      {error == 0 ? clock_helper::Outcome::Set : clock_helper::Outcome::Refused, error});
  TransferMessage(pipe, true, answer.data(), static_cast<DWORD>(answer.size()), deadline);
}

// Disconnecting a pipe throws away what the client has not read yet: the answer is left until
// the client hangs up, or the deadline passes.
void WaitForHangUp(HANDLE pipe, Clock::time_point deadline) {
  std::uint8_t ignored[64];
  while (TransferMessage(pipe, false, ignored, sizeof ignored, deadline) ||
         ::GetLastError() == ERROR_MORE_DATA) {}
}

}  // namespace

PipeServerSettings InstalledServiceSettings() {
  PipeServerSettings settings;
  settings.callerSids.push_back(kAdministratorsSid);
  if (const auto group = AccountSid(kClockGroup)) settings.callerSids.push_back(*group);
  settings.selfSid = ProcessUserSid().value_or(L"LS");
  return settings;
}

PipeServer::PipeServer(PipeServerSettings settings) : settings_(std::move(settings)) {}

PipeServer::~PipeServer() { Stop(); }

bool PipeServer::Start() {
  const std::wstring sddl = PipeSddl(settings_.callerSids, settings_.selfSid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; stop_ != nullptr && i < settings_.instances; ++i) {
    const DWORD first = i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0;
    const HANDLE pipe = ::CreateNamedPipeW(
        settings_.pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        static_cast<DWORD>(settings_.instances), 64, 64, 0, &attributes);
    if (pipe == INVALID_HANDLE_VALUE) break;
    instances_.push_back(pipe);
  }
  const DWORD why = ::GetLastError();
  ::LocalFree(descriptor);
  if (instances_.size() != static_cast<std::size_t>(settings_.instances)) {
    Stop();
    ::SetLastError(why);
    return false;
  }
  for (const HANDLE pipe : instances_) threads_.emplace_back([this, pipe] { Serve(pipe); });
  return true;
}

void PipeServer::Stop() {
  if (stop_ != nullptr) ::SetEvent(stop_);
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  for (const HANDLE pipe : instances_) ::CloseHandle(pipe);
  instances_.clear();
  if (stop_ != nullptr) ::CloseHandle(stop_);
  stop_ = nullptr;
}

void PipeServer::Serve(HANDLE pipe) {
  for (;;) {
    switch (WaitForClient(pipe)) {
      case Wait::Stopped: return;
      case Wait::Connected: HandleConnection(pipe); break;
      // A client that came and went before it was seen: a pause, so that a system that keeps
      // failing the wait does not make this spin.
      case Wait::Gone:
        if (::WaitForSingleObject(stop_, 10) == WAIT_OBJECT_0) return;
        break;
    }
    ::DisconnectNamedPipe(pipe);
  }
}

PipeServer::Wait PipeServer::WaitForClient(HANDLE pipe) {
  OVERLAPPED operation{};
  operation.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (operation.hEvent == nullptr) return Wait::Gone;
  Wait outcome = Wait::Gone;
  if (::ConnectNamedPipe(pipe, &operation)) {
    outcome = Wait::Connected;
  } else if (::GetLastError() == ERROR_PIPE_CONNECTED) {
    outcome = Wait::Connected;
  } else if (::GetLastError() == ERROR_IO_PENDING) {
    const HANDLE events[] = {operation.hEvent, stop_};
    const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0) ::CancelIoEx(pipe, &operation);
    DWORD ignored = 0;
    const bool connected = ::GetOverlappedResult(pipe, &operation, &ignored, TRUE);
    outcome = woke != WAIT_OBJECT_0 ? Wait::Stopped : connected ? Wait::Connected : Wait::Gone;
  }
  ::CloseHandle(operation.hEvent);
  if (::WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return Wait::Stopped;
  return outcome;
}

void PipeServer::HandleConnection(HANDLE pipe) {
  const auto request = ReadRequest(pipe, Clock::now() + settings_.requestLimit);
  // Only a client that has written can be identified.
  const auto caller = request ? IdentifyCaller(pipe, settings_.callerSids) : std::nullopt;
  AuditRecord record;
  record.caller = caller ? win32::Utf8(caller->account) : "an unidentified caller";

  std::unique_lock lock(clockChange);
  record.clockBefore = SystemClockNow();
  if (!request) {
    record.error = ETIMEDOUT;
  } else if (const auto decoded = clock_helper::DecodeRequest(*request);
             const auto* asked = std::get_if<clock_helper::Request>(&decoded)) {
    // Aged last thing before the change, so that the time set is true when it is set.
    const auto toSet = clock_helper::TimeToSet(*asked, clock_helper::MomentNow());
    const auto* time = std::get_if<clock_helper::UtcTime>(&toSet);
    record.requested = time != nullptr ? NearestMillisecond(*time) : asked->time;
    if (caller == std::nullopt || !caller->allowed) record.error = EACCES;
    else record.error = time != nullptr ? SetSystemClock(*record.requested) : std::get<int>(toSet);
  } else {
    record.error = std::get<int>(decoded);
  }
  lock.unlock();

  ReportAudit(record);
  const auto closing = Clock::now() + settings_.closeLimit;
  WriteAnswer(pipe, record.error, closing);
  WaitForHangUp(pipe, closing);
}
