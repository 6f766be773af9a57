// SetLocalTime on Windows: the token's privilege first, and the clock service only for a token
// that does not hold it (the hook on AdjustTokenPrivileges makes this thread's token so). The
// service is this process's own server on the real pipe name, or a scripted one that hangs,
// refuses or answers garbage.
#include "ClockHelperProtocol.h"
#include "ClockHook.h"
#include "ClockService.h"
#include "EarliestTime.h"
#include "PipeSecurity.h"
#include "PipeServer.h"
#include "ServiceHooks.h"
#include "SystemTime.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The hooks this program needs besides the clock hook, in place before any test.
class ServiceHooksEnvironment : public ::testing::Environment {
public:
  void SetUp() override { ASSERT_TRUE(service_hooks::Install()); }
};
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServiceHooksEnvironment);

// 18:40:01.250 on the day after the build's, before which the service sets no time.
SYSTEMTIME LocalTimeAfterTheBuildDay() {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(kEarliestUtcSeconds) + 86'400) * 10'000'000 +
      116'444'736'000'000'000ULL;
  const FILETIME day{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME local{};
  ::FileTimeToSystemTime(&day, &local);
  local.wHour = 18;
  local.wMinute = 40;
  local.wSecond = 1;
  local.wMilliseconds = 250;
  return local;
}
const SYSTEMTIME kLocal = LocalTimeAfterTheBuildDay();

class SetLocalTimeServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(clock_hook::Installed());
    clock_hook::ClearCalls();
    clock_hook::AnswerSuccess(true);
    service_hooks::ClearEvents();
    // Central European time: UTC = local - 60 minutes.
    clock_hook::SetZoneAnswer(clock_hook::ZoneAnswer{TIME_ZONE_ID_STANDARD, -60, 0, -60, 0});
    const auto self = ProcessUserSid();
    ASSERT_TRUE(self.has_value());
    settings_.callerSids = {service_hooks::AGroupOfThisProcess()};
    settings_.selfSid = *self;
  }
  void TearDown() override {
    service_hooks::DenyPrivilegesOnThread(0);
    clock_hook::SetZoneAnswer(std::nullopt);
    clock_hook::AnswerSuccess(false);
  }
  void StartService() {
    service_.emplace(settings_);
    ASSERT_TRUE(service_->Start()) << "error " << ::GetLastError();
  }

  PipeServerSettings settings_;  // the real pipe name
  std::optional<PipeServer> service_;
};

TEST_F(SetLocalTimeServiceTest, ATokenThatHoldsThePrivilegeSetsTheClockItself) {
  StartService();
  EXPECT_TRUE(SetLocalTime(kLocal));
  const auto calls = clock_hook::Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].utc);
  EXPECT_TRUE(calls[0].privilegeEnabled);
  EXPECT_TRUE(service_hooks::Events().empty()) << "the service was asked";
}

// The service sets UTC: the local time less the bias in force now, aged by the few milliseconds
// the request took.
TEST_F(SetLocalTimeServiceTest, ATokenWithoutThePrivilegeAsksTheService) {
  StartService();
  service_hooks::DenyPrivilegesOnThread(::GetCurrentThreadId());
  EXPECT_TRUE(SetLocalTime(kLocal));
  const auto calls = clock_hook::Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].utc);
  const SYSTEMTIME& set = calls[0].time;
  EXPECT_EQ((std::array{set.wYear, set.wMonth, set.wDay, set.wHour, set.wMinute, set.wSecond}),
            (std::array<WORD, 6>{kLocal.wYear, kLocal.wMonth, kLocal.wDay, 17, 40, 1}));
  EXPECT_GE(set.wMilliseconds, 250);
  const auto events = service_hooks::Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].text.find(" set the clock from "), std::string::npos) << events[0].text;
}

TEST_F(SetLocalTimeServiceTest, ARefusalOrNoServiceIsFalse) {
  service_hooks::DenyPrivilegesOnThread(::GetCurrentThreadId());
  EXPECT_FALSE(SetLocalTime(kLocal)) << "no service";
  StartService();
  clock_hook::AnswerSuccess(false);
  EXPECT_FALSE(SetLocalTime(kLocal)) << "the service refused";
  EXPECT_EQ(clock_hook::Calls().size(), 1u);
}

// ---- A service that does not answer as it should ----------------------------------------------

// What a scripted service does after it has read the request.
enum class Then { Answers, SaysNothing, HangsUp };

// One instance of a pipe that reads a request and then does as it is told, holding the
// connection until the client hangs up (but for HangsUp).
class ScriptedService {
public:
  ScriptedService(std::wstring pipe, std::vector<std::uint8_t> answer, Then then)
      : pipe_(std::move(pipe)) {
    end_ = ::CreateNamedPipeW(pipe_.c_str(), PIPE_ACCESS_DUPLEX,
                              PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 64, 64, 0,
                              nullptr);
    thread_ = std::thread([this, answer, then] { Serve(answer, then); });
  }
  ~ScriptedService() {
    // A connection of our own ends a wait for a client that never came.
    const HANDLE wake = ::CreateFileW(pipe_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (wake != INVALID_HANDLE_VALUE) ::CloseHandle(wake);
    thread_.join();
    ::CloseHandle(end_);
  }
  ScriptedService(const ScriptedService&) = delete;
  ScriptedService& operator=(const ScriptedService&) = delete;
  bool Requested() const { return requested_; }

private:
  void Serve(const std::vector<std::uint8_t>& answer, Then then) {
    if (!::ConnectNamedPipe(end_, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
    std::uint8_t request[64];
    DWORD got = 0;
    if (!::ReadFile(end_, request, sizeof request, &got, nullptr)) return;
    requested_ = got == clock_helper::kRequestSize;
    if (then == Then::HangsUp) {
      ::DisconnectNamedPipe(end_);
      return;
    }
    if (then == Then::Answers) {
      DWORD wrote = 0;
      ::WriteFile(end_, answer.data(), static_cast<DWORD>(answer.size()), &wrote, nullptr);
    }
    // Until the client hangs up: its read fails then.
    while (::ReadFile(end_, request, sizeof request, &got, nullptr)) {}
    ::DisconnectNamedPipe(end_);
  }

  std::wstring pipe_;
  HANDLE end_ = INVALID_HANDLE_VALUE;
  std::thread thread_;
  std::atomic<bool> requested_{false};
};

struct ScriptCase {
  const char* name;
  std::vector<std::uint8_t> answer;
  Then then;
};

std::ostream& operator<<(std::ostream& os, const ScriptCase& c) { return os << c.name; }

std::vector<std::uint8_t> Answer(clock_helper::Outcome outcome, int error) {
  const auto bytes = clock_helper::EncodeAnswer({outcome, error});
  return {bytes.begin(), bytes.end()};
}

const ScriptCase kScripts[] = {
    {"Set", Answer(clock_helper::Outcome::Set, 0), Then::Answers},
    {"Refused", Answer(clock_helper::Outcome::Refused, 13), Then::Answers},
    {"SaysNothing", {}, Then::SaysNothing},
    {"HangsUp", {}, Then::HangsUp},
    {"Garbage", {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01}, Then::Answers},
    {"OtherVersion", {1, 0, 0, 0, 0, 0}, Then::Answers},
    {"ShortAnswer", {clock_helper::kVersion, 0}, Then::Answers},
    {"LongAnswer", {clock_helper::kVersion, 0, 0, 0, 0, 0, 0}, Then::Answers},
};

class ScriptedServiceTest : public ::testing::TestWithParam<ScriptCase> {};

// Only a well-formed "set" is true, and a service that never answers gives false at the limit.
TEST_P(ScriptedServiceTest, OnlyAWellFormedSetIsTrue) {
  static int count = 0;
  const std::wstring pipe = L"\\\\.\\pipe\\vesperon-scripted-" +
                            std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++count);
  ScriptedService service(pipe, GetParam().answer, GetParam().then);
  const bool set = AskClockService(pipe, {{1'797'446'401, 0}, clock_helper::MomentNow()}, 700ms);
  EXPECT_EQ(set, std::string(GetParam().name) == "Set");
  EXPECT_TRUE(service.Requested());
}

INSTANTIATE_TEST_SUITE_P(Answers, ScriptedServiceTest, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
