// The clock-setting helper as its callers meet it: the build tree's program, one request on its
// standard input, one answer on its standard output, and an audit line. The clock guard is
// preloaded into it: it records what reached the clock and keeps the system log's lines.
#include "ClockGuard.h"
#include "ClockHelperProtocol.h"
#include "HelperProcess.h"
#include "ProcessStatus.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <linux/capability.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <thread>

namespace {

using clock_helper::Answer;
using clock_helper::Outcome;
using clock_helper::UtcTime;
using testing_support::ClockGuardLog;
using testing_support::HelperProcess;
using Bytes = std::vector<std::uint8_t>;

Bytes Request(const UtcTime& time) {
  const auto bytes = clock_helper::EncodeRequest(time);
  return Bytes(bytes.begin(), bytes.end());
}

Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

Bytes Resized(Bytes bytes, std::size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

constexpr UtcTime kGoodTime{1'700'000'000, 123'456'789};  // 2023-11-14 22:13:20.123 UTC

struct RequestCase {
  const char* name;
  Bytes request;
  int refusal;  // 0: the clock is set
};

std::ostream& operator<<(std::ostream& os, const RequestCase& c) { return os << c.name; }

class HelperRequestTest : public ::testing::TestWithParam<RequestCase> {
protected:
  ClockGuardLog guard_;
};

TEST_P(HelperRequestTest, AnswersAndLogsEachRequest) {
  const RequestCase& c = GetParam();
  HelperProcess helper;
  helper.Send(c.request);
  const Bytes answer = helper.ReadAll();
  const int status = helper.Wait();

  const Answer expected{c.refusal == 0 ? Outcome::Set : Outcome::Refused, c.refusal};
  EXPECT_EQ(clock_helper::DecodeAnswer(answer), expected);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), c.refusal == 0 ? 0 : 1);

  const auto calls = guard_.Calls();
  const auto lines = guard_.SyslogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].ident, "vesperon-settime");
  EXPECT_EQ(lines[0].priority, LOG_AUTHPRIV | (c.refusal == 0 ? LOG_NOTICE : LOG_WARNING));
  const std::string caller =
      "uid " + std::to_string(::getuid()) + " (" + ::getpwuid(::getuid())->pw_name + ")";
  if (c.refusal == 0) {
    const auto time = std::get<UtcTime>(clock_helper::DecodeRequest(c.request));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, "clock_settime");
    EXPECT_EQ(calls[0].utcSeconds, time.seconds);
    EXPECT_EQ(calls[0].nanoseconds, static_cast<long>(time.nanoseconds));
    EXPECT_TRUE(calls[0].systemTimeEffective);
    EXPECT_TRUE(lines[0].message.starts_with(caller + " set the clock from ")) << lines[0].message;
  } else {
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(lines[0].message,
              caller + " was refused: malformed request (" + std::strerror(c.refusal) + ")");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HelperRequestTest,
    ::testing::Values(
        RequestCase{"Good", Request(kGoodTime), 0},
        RequestCase{"LatestSettable", Request({clock_helper::kLatestSeconds - 1, 999'999'999}), 0},
        RequestCase{"UnixEpoch", Request({0, 0}), 0},
        RequestCase{"Empty", {}, EBADMSG},
        RequestCase{"OneByteShort", Resized(Request(kGoodTime), 12), EBADMSG},
        RequestCase{"OneByteLong", Resized(Request(kGoodTime), 14), EBADMSG},
        RequestCase{"ManyBytes", Resized(Request(kGoodTime), 4096), EBADMSG},
        RequestCase{"UnknownVersion", WithByte(Request(kGoodTime), 0, 2), EPROTONOSUPPORT},
        RequestCase{"NanosecondsOfAWholeSecond", Request({1'700'000'000, 1'000'000'000}), EINVAL},
        RequestCase{"BeforeTheUnixEpoch", Request({-1, 0}), EINVAL},
        RequestCase{"PastTheKernelsLimit", Request({clock_helper::kLatestSeconds, 0}), EINVAL},
        RequestCase{"LargestSeconds", Request({INT64_MAX, 0}), EINVAL}),
    [](const auto& info) { return std::string(info.param.name); });

class HelperTest : public ::testing::Test {
protected:
  ClockGuardLog guard_;
};

TEST_F(HelperTest, TellsAndLogsWhenTheSystemRefusesTheTime) {
  ClockGuardLog::FailNextCalls(true);
  HelperProcess helper;
  ClockGuardLog::FailNextCalls(false);
  helper.Send(Request(kGoodTime));
  EXPECT_EQ(clock_helper::DecodeAnswer(helper.ReadAll()), (Answer{Outcome::Refused, EPERM}));
  helper.Wait();
  EXPECT_EQ(guard_.Calls().size(), 1u);
  const auto lines = guard_.SyslogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].message.ends_with(" to 2023-11-14 22:13:20.123 UTC: Operation not permitted"))
      << lines[0].message;
  EXPECT_NE(lines[0].message.find(" was refused setting the clock from "), std::string::npos);
}

// Before it reads its request, the helper has dropped what its caller left it and confined
// itself: no descriptor above 2 (but the guard's own log), no right in force, nothing new to
// gain, a seccomp filter; and its environment is empty by the time it sets the clock.
TEST_F(HelperTest, IsConfinedBeforeItReadsItsRequest) {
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
  const auto fds = std::filesystem::path("/proc") / std::to_string(helper.Pid()) / "fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    const int fd = std::stoi(entry.path().filename().string());
    if (fd > 2 && std::filesystem::read_symlink(entry.path()) == guard_.Path()) continue;
    descriptors.insert(fd);
  }
  EXPECT_EQ(descriptors, (std::set<int>{0, 1, 2}));

  helper.Send(Request(kGoodTime));
  EXPECT_EQ(clock_helper::DecodeAnswer(helper.ReadAll()), (Answer{Outcome::Set, 0}));
  helper.Wait();
  const auto calls = guard_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].environmentSize, 0);
}

}  // namespace
