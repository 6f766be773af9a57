// vesperon-settime: sets the system clock to one UTC time read from standard input, aged by
// what elapsed since the caller took it, for the members of the group that may run it. The only
// program of Vesperon that holds a right: the window's process asks it
// (platform/posix/ClockHelper.h) and never holds one itself. The system log is told of each
// change before it is made ("... sets the clock from ... to ...") and of its outcome after. No
// change is made that no log took the first line of within its bound, a machine with no log at
// all (no /dev/log) among them: that change is refused (clock_helper::kUnrecorded).
#include "AuditLine.h"
#include "CapabilityState.h"
#include "ClockHelperProtocol.h"
#include "Lockdown.h"
#include "SetClock.h"
#include "SystemLog.h"

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr char kIdent[] = "vesperon-settime";

// How long the log may take to be reached, and each line: all fit in the caller's wait
// (kLongestAge).
constexpr std::chrono::milliseconds kLogBound{1000};

// The user who started the helper, named while the password database can still be read.
std::string Caller() {
  const uid_t uid = ::getuid();
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  const bool known =
      ::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr;
  return UidCaller(uid, known ? found->pw_name : "");
}

clock_helper::UtcTime ClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return {now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec)};
}

// The request: everything until the caller closes its end, but never more than one byte past a
// well-formed request, so that a long one is seen as long.
std::vector<std::uint8_t> ReadRequest() {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[clock_helper::kRequestSize + 1];
  while (bytes.size() <= clock_helper::kRequestSize) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer - bytes.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

void WriteAnswer(int error) {
  const auto answer = clock_helper::EncodeAnswer(
      {error == 0 ? clock_helper::Outcome::Set : clock_helper::Outcome::Refused, error});
  std::size_t done = 0;
  while (done < answer.size()) {
    const ssize_t wrote = ::write(STDOUT_FILENO, answer.data() + done, answer.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

// The change asked for, or the errno that refuses it, with the line that comes first: no change
// is made that the log has not read of.
int SetClockAsAsked(const clock_helper::Request& asked, AuditRecord& record, SystemLog& log) {
  auto toSet = clock_helper::TimeToSet(asked, clock_helper::MomentNow());
  const auto* time = std::get_if<clock_helper::UtcTime>(&toSet);
  record.requested = time != nullptr ? *time : asked.time;
  if (time == nullptr) return std::get<int>(toSet);
  if (!log.Write(LOG_NOTICE, AuditIntent(record), kLogBound)) return clock_helper::kUnrecorded;
  // Aged again, last thing before the change, so that the time set is true when it is set.
  toSet = clock_helper::TimeToSet(asked, clock_helper::MomentNow());
  time = std::get_if<clock_helper::UtcTime>(&toSet);
  if (time == nullptr) return std::get<int>(toSet);
  record.requested = *time;
  return SetRealtimeClock(*time);
}

}  // namespace

int main() {
  ClearEnvironment();
  const bool closed = CloseDescriptorsAbove2();
  AuditRecord record;
  record.caller = Caller();
  // Connected now, and the zone rules loaded now: the filter below allows neither file access.
  ::tzset();
  SystemLog log(kIdent, LOG_AUTHPRIV, kLogBound);
  if (!closed || !KeepOnlyPermittedSystemTime() || !ForbidNewPrivileges() ||
      !AllowOnlyTheHelpersSystemCalls()) {
    WriteAnswer(errno != 0 ? errno : EPERM);
    return 1;
  }

  const auto request = clock_helper::DecodeRequest(ReadRequest());
  record.clockBefore = ClockNow();
  const auto* asked = std::get_if<clock_helper::Request>(&request);
  record.error = asked != nullptr ? SetClockAsAsked(*asked, record, log) : std::get<int>(request);
  // The outcome, for a log that can still take it.
  log.Write(record.error == 0 ? LOG_NOTICE : LOG_WARNING, AuditLine(record), kLogBound);
  WriteAnswer(record.error);
  return record.error == 0 ? 0 : 1;
}
