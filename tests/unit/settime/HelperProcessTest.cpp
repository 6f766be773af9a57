// The clock-setting helper as its callers meet it: the build tree's program, one request on its
// standard input, one answer on its standard output, and an audit line. The clock guard is
// preloaded into it and records what reached the clock; the system log is the test's own
// (LogListener.h), or there is none.
#include "ClockGuard.h"
#include "ClockHelperProtocol.h"
#include "EarliestTime.h"
#include "HelperProcess.h"
#include "LogListener.h"
#include "ProcessStatus.h"
#include "SystemTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <linux/capability.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

namespace {

using clock_helper::Answer;
using clock_helper::Outcome;
using clock_helper::UtcTime;
using testing_support::ClockGuardLog;
using testing_support::HelperProcess;
using testing_support::LogListener;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::nanoseconds;
using namespace std::chrono_literals;

constexpr long long kNanosecondsPerSecond = 1'000'000'000;

long long Nanoseconds(const UtcTime& time) {
  return time.seconds * kNanosecondsPerSecond + time.nanoseconds;
}

// A request for `time`, true `age` before now.
Bytes Request(const UtcTime& time, nanoseconds age = 0ns) {
  const auto bytes = clock_helper::EncodeRequest({time, clock_helper::MomentNow() - age.count()});
  return Bytes(bytes.begin(), bytes.end());
}

Bytes Resized(Bytes bytes, std::size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// The first version's request, which had no moment: 13 bytes.
Bytes FirstVersion(Bytes bytes) {
  bytes[0] = 1;
  return Resized(std::move(bytes), 13);
}

// "2026-12-18 00:00:00.123 UTC", as the audit line writes a time.
std::string UtcText(const testing_support::ClockSetCall& call) {
  const auto seconds = static_cast<std::time_t>(call.utcSeconds);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  char milliseconds[24];
  std::snprintf(milliseconds, sizeof milliseconds, ".%03ld", call.nanoseconds / 1'000'000);
  return std::string(text) + milliseconds + " UTC";
}

// A day after the earliest time the clock is set to, the start of the build's day.
const UtcTime kGoodTime{kEarliestUtcSeconds + 86'400, 123'456'789};

struct RequestCase {
  const char* name;
  UtcTime time;
  nanoseconds age;          // how long before the send the time was true
  Bytes (*reshape)(Bytes);  // what becomes of the well-formed request, or nothing
  int refusal;              // 0: the clock is set
  bool malformed;           // refused before its time was read
};

std::ostream& operator<<(std::ostream& os, const RequestCase& c) { return os << c.name; }

class HelperRequestTest : public ::testing::TestWithParam<RequestCase> {
protected:
  ClockGuardLog guard_;
  LogListener log_;
};

TEST_P(HelperRequestTest, AnswersAndLogsEachRequest) {
  const RequestCase& c = GetParam();
  HelperProcess helper;
  const auto sent = std::chrono::steady_clock::now();
  const Bytes request = Request(c.time, c.age);
  helper.Send(c.reshape != nullptr ? c.reshape(request) : request);
  const Bytes answer = helper.ReadAll();
  const int status = helper.Wait();
  const auto run = std::chrono::steady_clock::now() - sent;

  const Answer expected{c.refusal == 0 ? Outcome::Set : Outcome::Refused, c.refusal};
  EXPECT_EQ(clock_helper::DecodeAnswer(answer), expected);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), c.refusal == 0 ? 0 : 1);

  const auto calls = guard_.Calls();
  // A change is told of before it is made, and its outcome after; a refusal once.
  const auto lines = log_.WaitForLines(c.refusal == 0 ? 2 : 1);
  ASSERT_EQ(lines.size(), c.refusal == 0 ? 2u : 1u);
  for (const auto& line : lines) EXPECT_EQ(line.ident, "vesperon-settime");
  EXPECT_EQ(lines.back().priority, LOG_AUTHPRIV | (c.refusal == 0 ? LOG_NOTICE : LOG_WARNING));
  const std::string caller =
      "uid " + std::to_string(::getuid()) + " (" + ::getpwuid(::getuid())->pw_name + ")";
  if (c.refusal == 0) {
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, "clock_settime");
    // The time set is the time asked for, aged by its age and by this run of the helper.
    const long long aged =
        calls[0].utcSeconds * kNanosecondsPerSecond + calls[0].nanoseconds - Nanoseconds(c.time);
    EXPECT_GE(aged, c.age.count());
    EXPECT_LE(aged, (c.age + run).count());
    EXPECT_TRUE(calls[0].systemTimeEffective);
    EXPECT_EQ(lines[0].priority, LOG_AUTHPRIV | LOG_NOTICE);
    EXPECT_TRUE(lines[0].message.starts_with(caller + " sets the clock from ")) << lines[0].message;
    EXPECT_TRUE(lines[1].message.starts_with(caller + " set the clock from ")) << lines[1].message;
    EXPECT_TRUE(lines[1].message.ends_with(" to " + UtcText(calls[0]))) << lines[1].message;
    const long long changed =
        calls[0].realSeconds * kNanosecondsPerSecond + calls[0].realNanoseconds;
    EXPECT_LT(lines[0].arrival, changed) << "the change came before its line";
    EXPECT_GT(lines[1].arrival, changed);
  } else if (c.malformed) {
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(lines[0].message,
              caller + " was refused: malformed request (" + std::strerror(c.refusal) + ")");
  } else {
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(lines[0].message.find(" was refused setting the clock from "), std::string::npos)
        << lines[0].message;
    EXPECT_TRUE(lines[0].message.ends_with(std::string(": ") + std::strerror(c.refusal)))
        << lines[0].message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HelperRequestTest,
    ::testing::Values(
        RequestCase{"Good", kGoodTime, 0ns, nullptr, 0, false},
        RequestCase{"TrueAWhileAgo", kGoodTime, 2s, nullptr, 0, false},
        RequestCase{
            "LatestSettable", {clock_helper::kLatestSeconds - 1, 0}, 0ns, nullptr, 0, false},
        RequestCase{"TheBuildDay", {kEarliestUtcSeconds, 0}, 0ns, nullptr, 0, false},
        // Refused for their moment: nothing reaches the clock.
        RequestCase{"TrueInTheFuture", kGoodTime, -1s, nullptr, EINVAL, false},
        RequestCase{"TooOld", kGoodTime, clock_helper::kLongestAge + 1s, nullptr, ETIME, false},
        RequestCase{"AgesPastTheKernelsLimit",
                    {clock_helper::kLatestSeconds - 1, 999'999'999},
                    0ns,
                    nullptr,
                    EINVAL,
                    false},
        // Malformed.
        RequestCase{"Empty", kGoodTime, 0ns, [](Bytes) { return Bytes{}; }, EBADMSG, true},
        RequestCase{"OneByteShort", kGoodTime, 0ns, [](Bytes b) { return Resized(b, 20); }, EBADMSG,
                    true},
        RequestCase{"OneByteLong", kGoodTime, 0ns, [](Bytes b) { return Resized(b, 22); }, EBADMSG,
                    true},
        RequestCase{"ManyBytes", kGoodTime, 0ns, [](Bytes b) { return Resized(b, 4096); }, EBADMSG,
                    true},
        RequestCase{"FirstVersion", kGoodTime, 0ns, FirstVersion, EPROTONOSUPPORT, true},
        RequestCase{"UnknownVersion", kGoodTime, 0ns,
                    [](Bytes b) {
                      b[0] = 3;
                      return b;
                    },
                    EPROTONOSUPPORT, true},
        RequestCase{"NanosecondsOfAWholeSecond",
                    {kGoodTime.seconds, 1'000'000'000},
                    0ns,
                    nullptr,
                    EINVAL,
                    true},
        // Before the program was built: no such time is right.
        RequestCase{"BeforeTheBuildDay",
                    {kEarliestUtcSeconds - 1, 999'999'999},
                    0ns,
                    nullptr,
                    EINVAL,
                    true},
        RequestCase{"UnixEpoch", {0, 0}, 0ns, nullptr, EINVAL, true},
        RequestCase{"BeforeTheUnixEpoch", {-1, 0}, 0ns, nullptr, EINVAL, true},
        RequestCase{
            "PastTheKernelsLimit", {clock_helper::kLatestSeconds, 0}, 0ns, nullptr, EINVAL, true},
        RequestCase{"LargestSeconds", {INT64_MAX, 0}, 0ns, nullptr, EINVAL, true}),
    [](const auto& info) { return std::string(info.param.name); });

class HelperTest : public ::testing::Test {
protected:
  ClockGuardLog guard_;
};

// ---- The system log ----------------------------------------------------------------------------

using LogKind = LogListener::Kind;
using LogType = LogListener::Type;

class HelperLogTest : public HelperTest, public ::testing::WithParamInterface<LogType> {};

// On a datagram socket and on a stream socket alike: the line that tells of the change has been
// read by the log before the change is made, and the outcome comes after it. Each line whole:
// a stream's ends with its NUL, a datagram carries none.
TEST_P(HelperLogTest, TellsTheLogBeforeTheChangeAndAfter) {
  const LogListener log(LogKind::Reading, GetParam());
  HelperProcess helper;
  helper.Send(Request(kGoodTime));
  EXPECT_EQ(clock_helper::DecodeAnswer(helper.ReadAll()), (Answer{Outcome::Set, 0}));
  const int status = helper.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto lines = log.WaitForLines(2);
  ASSERT_EQ(lines.size(), 2u);
  const std::string caller =
      "uid " + std::to_string(::getuid()) + " (" + ::getpwuid(::getuid())->pw_name + ")";
  for (const auto& line : lines) {
    EXPECT_EQ(line.ident, "vesperon-settime");
    EXPECT_EQ(line.priority, LOG_AUTHPRIV | LOG_NOTICE);
    EXPECT_EQ(line.message.find('\0'), std::string::npos);
  }
  EXPECT_TRUE(lines[0].message.starts_with(caller + " sets the clock from ")) << lines[0].message;
  EXPECT_TRUE(lines[1].message.starts_with(caller + " set the clock from ")) << lines[1].message;
  EXPECT_TRUE(lines[1].message.ends_with(" to " + UtcText(calls[0]))) << lines[1].message;
  const long long changed = calls[0].realSeconds * kNanosecondsPerSecond + calls[0].realNanoseconds;
  EXPECT_LT(lines[0].arrival, changed) << "the change came before its line was received";
  EXPECT_GT(lines[1].arrival, changed);
  EXPECT_EQ(log.Unended(), "");
}

INSTANTIATE_TEST_SUITE_P(Sockets, HelperLogTest,
                         ::testing::Values(LogType::Datagram, LogType::Stream),
                         [](const auto& info) {
                           return info.param == LogType::Stream ? "Stream" : "Datagram";
                         });

struct UntoldCase {
  const char* name;
  bool log;  // false: no /dev/log at all
  LogKind kind;
  LogType type;
};

std::ostream& operator<<(std::ostream& os, const UntoldCase& c) { return os << c.name; }

class HelperUntoldTest : public HelperTest, public ::testing::WithParamInterface<UntoldCase> {};

// No log takes the line within its bound, or there is no log: the change is refused before it
// is made, with the refusal of its own, and within the caller's wait, so that none goes
// unrecorded and none hangs.
TEST_P(HelperUntoldTest, RefusesAChangeNoLogTookTheLineOf) {
  const UntoldCase& c = GetParam();
  std::optional<LogListener> log;
  if (c.log) log.emplace(c.kind, c.type);
  ASSERT_EQ(std::filesystem::exists("/dev/log"), c.log);
  const auto sent = std::chrono::steady_clock::now();
  HelperProcess helper;
  helper.Send(Request(kGoodTime));
  EXPECT_EQ(clock_helper::DecodeAnswer(helper.ReadAll()),
            (Answer{Outcome::Refused, clock_helper::kUnrecorded}));
  const int status = helper.Wait();
  // A bound of a second for each of its two lines, or for reaching the log.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 4s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(guard_.Calls().empty());
  if (log) {
    EXPECT_TRUE(log->Lines().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, HelperUntoldTest,
    ::testing::Values(UntoldCase{"NoDevLog", false, LogKind::Reading, LogType::Datagram},
                      UntoldCase{"NoOneBehindTheSocket", true, LogKind::Gone, LogType::Datagram},
                      UntoldCase{"DatagramQueueFull", true, LogKind::Full, LogType::Datagram},
                      UntoldCase{"DatagramNeverRead", true, LogKind::NeverReading,
                                 LogType::Datagram},
                      UntoldCase{"StreamAcceptsNoMore", true, LogKind::Full, LogType::Stream},
                      UntoldCase{"StreamNeverRead", true, LogKind::NeverReading, LogType::Stream}),
    [](const auto& info) { return std::string(info.param.name); });

// And the window's side of it: SetLocalTime says the clock was not set.
TEST_F(HelperTest, TheCallerIsToldOfAChangeTheLogRefused) {
  const LogListener stuck(LogKind::NeverReading, LogType::Stream);
  EXPECT_FALSE(SetLocalTime(SYSTEMTIME{2099, 1, 4, 1, 12, 0, 0, 0}));
  EXPECT_TRUE(guard_.Calls().empty());
}

TEST_F(HelperTest, TheCallerIsToldOfAChangeWhereThereIsNoLog) {
  ASSERT_FALSE(std::filesystem::exists("/dev/log"));
  EXPECT_FALSE(SetLocalTime(SYSTEMTIME{2099, 1, 4, 1, 12, 0, 0, 0}));
  EXPECT_TRUE(guard_.Calls().empty());
}

TEST_F(HelperTest, TellsAndLogsWhenTheSystemRefusesTheTime) {
  const LogListener log_;
  ClockGuardLog::FailNextCalls(true);
  HelperProcess helper;
  ClockGuardLog::FailNextCalls(false);
  helper.Send(Request(kGoodTime));
  EXPECT_EQ(clock_helper::DecodeAnswer(helper.ReadAll()), (Answer{Outcome::Refused, EPERM}));
  helper.Wait();
  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto lines = log_.WaitForLines(2);
  ASSERT_EQ(lines.size(), 2u);
  // The outcome names the time the helper tried to set: the one asked for, aged by its run.
  EXPECT_TRUE(lines[1].message.ends_with(" to " + UtcText(calls[0]) + ": Operation not permitted"))
      << lines[1].message;
  EXPECT_NE(lines[1].message.find(" was refused setting the clock from "), std::string::npos);
}

// Before it reads its request, the helper has dropped what its caller left it and confined
// itself: no descriptor above 2 but its system log's socket (and the guard's own log), no right
// in force, nothing new to gain, a seccomp filter; and its environment is empty by the time it
// sets the clock.
TEST_F(HelperTest, IsConfinedBeforeItReadsItsRequest) {
  const LogListener log;
  const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec: it reaches the helper
  ASSERT_GE(leaked, 3);
  HelperProcess helper({"HOME=/root", "TZ=Asia/Kolkata", "QT_PLUGIN_PATH=/tmp"}, leaked);
  ::close(leaked);

  std::optional<testing_support::ProcessStatus> status;
  for (int i = 0; i < 500; ++i) {  // up to 5 s
    status = testing_support::ReadProcessStatus(helper.Pid());
    if (status && status->seccomp == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(status->seccomp, 2);
  EXPECT_EQ(status->noNewPrivs, 1);
  EXPECT_EQ(status->effective, 0u);
  EXPECT_EQ(status->inheritable, 0u);
  EXPECT_EQ(status->ambient, 0u);
  EXPECT_EQ(status->permitted, testing_support::CapabilityBit(CAP_SYS_TIME));

  std::set<int> descriptors;
  std::vector<std::string> above2;
  const auto fds = std::filesystem::path("/proc") / std::to_string(helper.Pid()) / "fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    const int fd = std::stoi(entry.path().filename().string());
    const auto target = std::filesystem::read_symlink(entry.path());
    if (fd > 2 && target == guard_.Path()) continue;
    if (fd > 2) above2.push_back(target.string());
    else descriptors.insert(fd);
  }
  EXPECT_EQ(descriptors, (std::set<int>{0, 1, 2}));
  ASSERT_EQ(above2.size(), 1u) << "the log's socket alone";
  EXPECT_TRUE(above2[0].starts_with("socket:")) << above2[0];

  helper.Send(Request(kGoodTime));
  EXPECT_EQ(clock_helper::DecodeAnswer(helper.ReadAll()), (Answer{Outcome::Set, 0}));
  helper.Wait();
  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].environmentSize, 0);
}

}  // namespace
