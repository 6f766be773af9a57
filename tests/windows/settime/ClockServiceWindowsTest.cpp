// The clock service's pipe, served in this process by the service's own code and asked over
// real connections: what each request is answered, what reaches the clock (the hook's
// SetSystemTime, with the privilege enabled for the call only), the Event Log entry it leaves,
// the access list the pipe is made with, and clients that say nothing.
#include "AuditLine.h"
#include "ClockHelperProtocol.h"
#include "ClockHook.h"
#include "ClockService.h"
#include "EarliestTime.h"
#include "PipeMessage.h"
#include "PipeSecurity.h"
#include "PipeServer.h"
#include "ServiceHooks.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <cerrno>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A group this process is not in (checked by RefusesACallerOutsideTheGroups).
constexpr wchar_t kBackupOperatorsSid[] = L"S-1-5-32-551";

std::wstring UniquePipeName() {
  static int count = 0;
  return L"\\\\.\\pipe\\vesperon-settime-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(++count);
}

// The system clock's UTC time now plus `ahead`.
clock_helper::UtcTime UtcNowPlus(std::chrono::seconds ahead) {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const auto ticks = ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
                     116'444'736'000'000'000ULL;
  return {static_cast<std::int64_t>(ticks / 10'000'000) + ahead.count(), 0};
}

std::int64_t MillisecondsOf(const SYSTEMTIME& utc) {
  FILETIME file{};
  ::SystemTimeToFileTime(&utc, &file);
  const auto ticks = (static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  return static_cast<std::int64_t>((ticks - 116'444'736'000'000'000ULL) / 10'000);
}

Bytes Encoded(const clock_helper::Request& request) {
  const auto bytes = clock_helper::EncodeRequest(request);
  return {bytes.begin(), bytes.end()};
}

// A client connection to the pipe, opened as the program's own would be.
class Client {
public:
  explicit Client(const std::wstring& pipe) {
    end_ = ::CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                         nullptr);
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (end_ != INVALID_HANDLE_VALUE) ::SetNamedPipeHandleState(end_, &mode, nullptr, nullptr);
  }
  ~Client() {
    if (Connected()) ::CloseHandle(end_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool Connected() const { return end_ != INVALID_HANDLE_VALUE; }

  bool Send(Bytes bytes) {
    return TransferMessage(end_, true, bytes.data(), static_cast<DWORD>(bytes.size()),
                           Clock::now() + 10s) == bytes.size();
  }
  // The answer, read within 10 s; nothing for none or a malformed one.
  std::optional<clock_helper::Answer> Answer() {
    std::array<std::uint8_t, clock_helper::kAnswerSize + 1> bytes{};
    const auto got = TransferMessage(end_, false, bytes.data(), static_cast<DWORD>(bytes.size()),
                                     Clock::now() + 10s);
    if (!got) return std::nullopt;
    return clock_helper::DecodeAnswer(std::span(bytes.data(), *got));
  }

private:
  HANDLE end_ = INVALID_HANDLE_VALUE;
};

class ClockServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(clock_hook::Installed());
    clock_hook::ClearCalls();
    clock_hook::AnswerSuccess(true);
    service_hooks::ClearEvents();
    ASSERT_TRUE(clock_hook::SetSystemTimePrivilege(false));
    self_ = ProcessUserSid().value_or(L"");
    ASSERT_FALSE(self_.empty());
    group_ = service_hooks::AGroupOfThisProcess();
    ASSERT_FALSE(group_.empty());
  }
  void TearDown() override { clock_hook::AnswerSuccess(false); }

  // A server on a pipe of its own; this process may ask it when `allowed`.
  PipeServer& Serve(bool allowed = true, int instances = 4) {
    settings_.pipe = UniquePipeName();
    settings_.callerSids = {allowed ? group_ : kBackupOperatorsSid};
    settings_.selfSid = self_;
    settings_.requestLimit = 500ms;
    settings_.instances = instances;
    server_.emplace(settings_);
    EXPECT_TRUE(server_->Start()) << "error " << ::GetLastError();
    return *server_;
  }

  std::optional<clock_helper::Answer> Ask(const Bytes& request) {
    Client client(settings_.pipe);
    EXPECT_TRUE(client.Connected()) << "error " << ::GetLastError();
    EXPECT_TRUE(client.Send(request));
    return client.Answer();
  }

  std::wstring self_;
  std::wstring group_;  // one this process is in
  PipeServerSettings settings_;
  std::optional<PipeServer> server_;
};

// ---- Requests and what becomes of them ---------------------------------------------------------

struct RequestCase {
  const char* name;
  std::function<Bytes()> request;  // made at the test's run: the moment is now
  int error;                       // 0: the clock is set
  const char* entrySays;           // what the Event Log entry's text holds
};

std::ostream& operator<<(std::ostream& os, const RequestCase& c) { return os << c.name; }

Bytes WellFormed() { return Encoded({UtcNowPlus(10s), clock_helper::MomentNow()}); }

const RequestCase kRequests[] = {
    {"WellFormed", WellFormed, 0, " set the clock from "},
    {"FirstVersion", [] { return Bytes(13, 1); }, EPROTONOSUPPORT,
     " was refused: malformed request (Protocol not supported)"},
    {"Empty", [] { return Bytes{}; }, EBADMSG, " was refused: malformed request (Bad message)"},
    {"Short",
     [] {
       auto b = WellFormed();
       b.resize(10);
       return b;
     },
     EBADMSG, " was refused: malformed request (Bad message)"},
    {"OneByteLong",
     [] {
       auto b = WellFormed();
       b.push_back(0);
       return b;
     },
     EBADMSG, " was refused: malformed request (Bad message)"},
    {"FarTooLong",
     [] {
       auto b = WellFormed();
       b.resize(4096, 0xff);
       return b;
     },
     EBADMSG, " was refused: malformed request (Bad message)"},
    {"BeforeEpoch",
     [] {
       return Encoded({{-1, 0}, clock_helper::MomentNow()});
     },
     EINVAL, " was refused: malformed request (Invalid argument)"},
    {"BeforeTheBuildDay",
     [] {
       return Encoded({{kEarliestUtcSeconds - 1, 0}, clock_helper::MomentNow()});
     },
     EINVAL, " was refused: malformed request (Invalid argument)"},
    {"NanosecondsOver",
     [] {
       return Encoded({{UtcNowPlus(0s).seconds, 1'000'000'000}, clock_helper::MomentNow()});
     },
     EINVAL, " was refused: malformed request (Invalid argument)"},
    {"FutureMoment",
     [] {
       return Encoded({UtcNowPlus(10s), clock_helper::MomentNow() + 1'000'000'000});
     },
     EINVAL, " was refused setting the clock from "},
    {"StaleMoment",
     [] {
       return Encoded({UtcNowPlus(10s), clock_helper::MomentNow() - 6'000'000'000});
     },
     ETIME, ": Timer expired"},
};

class ClockServiceRequestTest : public ClockServiceTest,
                                public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ClockServiceRequestTest, AnswersSetsAndLogsEachRequestOnce) {
  Serve();
  const auto answer = Ask(GetParam().request());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->outcome,
            GetParam().error == 0 ? clock_helper::Outcome::Set : clock_helper::Outcome::Refused);
  EXPECT_EQ(answer->error, GetParam().error);

  const auto calls = clock_hook::Calls();
  ASSERT_EQ(calls.size(), GetParam().error == 0 ? 1u : 0u);
  if (!calls.empty()) {
    EXPECT_TRUE(calls[0].utc);
    EXPECT_TRUE(calls[0].privilegeEnabled);
  }
  EXPECT_FALSE(clock_hook::SystemTimePrivilegeEnabled());

  const auto events = service_hooks::Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type,
            GetParam().error == 0 ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_WARNING_TYPE);
  EXPECT_NE(events[0].text.find(GetParam().entrySays), std::string::npos) << events[0].text;
  EXPECT_EQ(events[0].text.find("an unidentified caller"), std::string::npos) << events[0].text;
}

INSTANTIATE_TEST_SUITE_P(Requests, ClockServiceRequestTest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// The time set is the one asked for, aged by what elapsed since its moment, in UTC to the
// millisecond; the entry names it.
TEST_F(ClockServiceTest, SetsTheTimeAskedAgedToTheCall) {
  Serve();
  const auto asked = UtcNowPlus(3600s);
  const auto moment = clock_helper::MomentNow() - 1'000'000'000;  // true a second ago
  ASSERT_TRUE(Ask(Encoded({asked, moment})).has_value());
  const auto calls = clock_hook::Calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::int64_t set = MillisecondsOf(calls[0].time);
  EXPECT_GE(set, asked.seconds * 1000 + 1000);
  EXPECT_LE(set, asked.seconds * 1000 + 1000 + 4000);  // the request's own limit
  const auto events = service_hooks::Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].text.find(
                " to " + UtcText({set / 1000, static_cast<std::uint32_t>(set % 1000) * 1'000'000})),
            std::string::npos)
      << events[0].text;
}

TEST_F(ClockServiceTest, ASystemRefusalIsAnsweredAndThePrivilegeDisabledAfter) {
  Serve();
  clock_hook::AnswerSuccess(false);
  const auto answer = Ask(WellFormed());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, (clock_helper::Answer{clock_helper::Outcome::Refused, EPERM}));
  ASSERT_EQ(clock_hook::Calls().size(), 1u);
  EXPECT_FALSE(clock_hook::SystemTimePrivilegeEnabled());
  const auto events = service_hooks::Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].text.find(": Operation not permitted"), std::string::npos) << events[0].text;
}

// ---- Who may ask -----------------------------------------------------------------------------

// A caller whose token is in none of the groups is refused, whatever it asks, and the entry
// names who and what.
TEST_F(ClockServiceTest, RefusesACallerOutsideTheGroups) {
  Serve(false);
  const auto answer = Ask(WellFormed());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, (clock_helper::Answer{clock_helper::Outcome::Refused, EACCES}));
  EXPECT_TRUE(clock_hook::Calls().empty());
  const auto events = service_hooks::Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].text.find(" was refused setting the clock from "), std::string::npos);
  EXPECT_NE(events[0].text.find(": Permission denied"), std::string::npos) << events[0].text;
}

// The access entries of the pipe as the system keeps them, SIDs as text, in order.
std::vector<std::wstring> AccessEntries(HANDLE pipe, bool* isProtected) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::wstring> sids;
  if (::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS)
    return sids;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  *isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      sids.push_back(L"(not an allowing entry)");
      continue;
    }
    wchar_t* text = nullptr;
    ::ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &text);
    sids.push_back(text != nullptr ? text : L"?");
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return sids;
}

// The pipe is made with exactly the callers' and the service's own entries, and nothing
// inherited; the installed service's callers are Administrators and the group.
TEST_F(ClockServiceTest, ThePipeLetsInTheCallersAndTheServiceAlone) {
  settings_.pipe = UniquePipeName();
  settings_.callerSids = {kAdministratorsSid, kBackupOperatorsSid};
  settings_.selfSid = self_;
  server_.emplace(settings_);
  ASSERT_TRUE(server_->Start());
  bool isProtected = false;
  const auto entries = AccessEntries(server_->FirstInstance(), &isProtected);
  EXPECT_EQ(entries, (std::vector<std::wstring>{kAdministratorsSid, kBackupOperatorsSid, self_}));
  EXPECT_TRUE(isProtected);
  EXPECT_EQ(PipeSddl({kAdministratorsSid, L"S-1-5-21-1-2-3-1001"}, L"S-1-5-19"),
            L"D:P(A;;FRFW;;;S-1-5-32-544)(A;;FRFW;;;S-1-5-21-1-2-3-1001)(A;;FA;;;S-1-5-19)");

  const PipeServerSettings installed = InstalledServiceSettings();
  EXPECT_EQ(installed.pipe, kClockServicePipe);
  ASSERT_FALSE(installed.callerSids.empty());
  EXPECT_EQ(installed.callerSids[0], kAdministratorsSid);
  const auto group = AccountSid(kClockGroup);
  EXPECT_EQ(installed.callerSids.size(), group ? 2u : 1u);
  if (group) {
    EXPECT_EQ(installed.callerSids[1], *group);
  }
  EXPECT_EQ(installed.selfSid, self_);
}

// Another process cannot serve the name first: a server whose name is taken does not start.
TEST_F(ClockServiceTest, DoesNotStartOnAPipeAnotherServes) {
  Serve();
  PipeServer second(settings_);
  EXPECT_FALSE(second.Start());
}

// ---- Clients that say nothing ------------------------------------------------------------------

TEST_F(ClockServiceTest, ASilentClientIsAnsweredAtTheLimitAndKeepsNoOneOut) {
  Serve(true, 2);
  Client silent(settings_.pipe);
  ASSERT_TRUE(silent.Connected());
  // The other instance serves meanwhile.
  const auto answer = Ask(WellFormed());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->outcome, clock_helper::Outcome::Set);

  const auto refused = silent.Answer();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, (clock_helper::Answer{clock_helper::Outcome::Refused, ETIMEDOUT}));
  const auto events = service_hooks::Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].text,
            "an unidentified caller was refused: malformed request (Connection "
            "timed out)");
  EXPECT_EQ(clock_hook::Calls().size(), 1u);
}

// With every instance held by a client that says nothing, the next caller waits for one to be
// freed at its limit, within its own.
TEST_F(ClockServiceTest, CallersWaitOutClientsHoldingEveryInstance) {
  Serve(true, 2);
  Client first(settings_.pipe);
  Client second(settings_.pipe);
  ASSERT_TRUE(first.Connected());
  ASSERT_TRUE(second.Connected());
  EXPECT_TRUE(AskClockService(settings_.pipe, {UtcNowPlus(10s), clock_helper::MomentNow()}));
  EXPECT_EQ(clock_hook::Calls().size(), 1u);
}

}  // namespace
