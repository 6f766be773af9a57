// The synchronization run and the countdown on Windows, against the native fake servers of
// ScriptedPeers.h: each row of the list names one server by its address, and the servers count
// the requests they saw. The clock hook answers SetLocalTime in place of the system. The cases of
// the run and the countdown are the Linux suite's (tests/unit/app/RunCases.h); the time asked of
// SetLocalTime with the privilege enabled, and host names from the session's hosts file, are
// Windows's own.
#include "ClockHook.h"
#include "Exceptions.h"
#include "FormFixture.h"
#include "RunCases.h"
#include "ScriptedPeers.h"
#include "TimeText.h"
#include "Win32GuiTestSupport.h"
#include "Win32Native.h"
#include "WindowsSupport.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace run = scripted_peers::run;
using gui_testing::FormInFolder;
using gui_testing::ShownStatusText;
using run_cases::Answer;
using run_cases::kBefore;
using run_cases::kSuccessPrefix;
using run_cases::RunCase;

// The requests the server at ip has seen so far, from the servers' own count (-1: no answer).
int RequestsSeen(const char* ip) {
  win32::StartWinsock();
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(run::kCountPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const DWORD limitMs = 2000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limitMs), sizeof limitMs);
  ::sendto(s, ip, static_cast<int>(std::strlen(ip)), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
  char answer[32] = {};
  const int got = ::recv(s, answer, sizeof answer - 1, 0);
  ::closesocket(s);
  return got > 0 ? std::atoi(answer) : -1;
}

// The rows of a run: one server of each answer asked for, none named twice; the requests each
// has seen are taken when the rows are made, so that Asked() counts this test's alone.
class ServerRows {
public:
  explicit ServerRows(const std::vector<Answer>& answers) {
    std::map<Answer, std::size_t> used;
    for (const Answer answer : answers) {
      const char* ip = run::Address(answer, used[answer]++);
      if (ip == nullptr) throw std::logic_error("not enough fake servers of one kind");
      ips_.push_back(ip);
      before_.push_back(RequestsSeen(ip));
    }
  }
  // The list file: a row per server, its address on the address line.
  std::string ListFile() const {
    std::string list;
    for (std::size_t i = 0; i < ips_.size(); ++i)
      list += "Server " + std::to_string(i) + "\r\n" + ips_[i] + "\r\n";
    return list;
  }
  void FillList(const FormInFolder& form) const {
    form.WriteList(ListFile());
    form->IdSNTP1->SetPort(run::kPort);
  }
  std::vector<int> Asked() const {
    std::vector<int> asked;
    for (std::size_t i = 0; i < ips_.size(); ++i)
      asked.push_back(RequestsSeen(ips_[i]) - before_[i]);
    return asked;
  }

private:
  std::vector<const char*> ips_;
  std::vector<int> before_;
};

// SetLocalTime's calls as the hook saw them, for one test; the hook is left refusing.
class HookedClock {
public:
  explicit HookedClock(bool accepts) {
    clock_hook::ClearCalls();
    clock_hook::AnswerSuccess(accepts);
  }
  ~HookedClock() {
    clock_hook::AnswerSuccess(false);
    clock_hook::ClearCalls();
  }
  HookedClock(const HookedClock&) = delete;
  HookedClock& operator=(const HookedClock&) = delete;
  std::vector<clock_hook::SetLocalTimeCall> Calls() const { return clock_hook::Calls(); }
};

class RunWindowsTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunWindowsTest, TriesTheRowsInOrderUntilOneSetsTheClock) {
  const RunCase& c = GetParam();
  const HookedClock clock(!c.clockRefused);
  FormInFolder form;
  const ServerRows rows(c.rows);
  rows.FillList(form);
  form->stb_main->SetPanelText(1, kBefore);

  EXPECT_EQ(run_cases::SocketErrorOf([&] { form->Button1Click(nullptr); }), c.raises);
  EXPECT_EQ(rows.Asked(), c.asked);

  const std::string panel1 = form->stb_main->PanelText(1);
  EXPECT_EQ(ShownStatusText(NativeStatusBar(*form->stb_main), 1), panel1) << "as the bar shows it";
  run_cases::ExpectPanel1(panel1, c.panel1);
  EXPECT_FALSE(form->pan_prg->Visible());
  EXPECT_FALSE(::IsWindowVisible(NativePanel(*form->pan_prg)));
  const auto calls = clock.Calls();
  EXPECT_EQ(calls.size(), c.clockSets);
  for (const auto& call : calls) EXPECT_TRUE(call.privilegeEnabled);
  if (!c.rows.empty()) {
    EXPECT_EQ(form->IdSNTP1->ReceiveTimeout(), 10000);
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, RunWindowsTest, testing::ValuesIn(run_cases::kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

long long Ticks(const SYSTEMTIME& t) {
  FILETIME f{};
  ::SystemTimeToFileTime(&t, &f);
  return static_cast<long long>(ULARGE_INTEGER{{f.dwLowDateTime, f.dwHighDateTime}}.QuadPart);
}

SYSTEMTIME LocalTimeNow() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return now;
}

// What SetLocalTime is asked for: the local time corrected by the server's offset, and the text
// is the local time after the clock was set, in the user's regional settings.
struct TimeCase {
  const char* name;
  Answer answer;
  double aheadSeconds;  // the server's clock against ours
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class RunTimeWindowsTest : public testing::TestWithParam<TimeCase> {};

TEST_P(RunTimeWindowsTest, SetLocalTimeIsAskedForTheServersTime) {
  const HookedClock clock(true);
  FormInFolder form;
  const ServerRows rows({GetParam().answer});
  rows.FillList(form);
  const long long before = Ticks(LocalTimeNow());
  form->Button1Click(nullptr);
  const long long after = Ticks(LocalTimeNow());
  const auto calls = clock.Calls();
  ASSERT_EQ(calls.size(), 1u);
  const double asked = (Ticks(calls[0].time) - before) / 1e7;
  EXPECT_NEAR(asked, GetParam().aheadSeconds, 0.5 + (after - before) / 1e7);

  // The clock was not really set: the text shows the local time of a moment during the run.
  const std::string text = form->stb_main->PanelText(1);
  bool matched = false;
  for (long long t = before - 10'000'000; t <= after + 10'000'000 && !matched; t += 5'000'000) {
    const ULARGE_INTEGER at{{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}};
    const FILETIME f{at.LowPart, at.HighPart};
    SYSTEMTIME st{};
    ::FileTimeToSystemTime(&f, &st);
    const CivilDateTime when{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    matched = text == kSuccessPrefix + DateTimeText(form->RegionalText(), when);
  }
  EXPECT_TRUE(matched) << text;
}

INSTANTIATE_TEST_SUITE_P(Servers, RunTimeWindowsTest,
                         testing::Values(TimeCase{"InStep", Answer::Good, 0.0},
                                         TimeCase{"TenSecondsAhead", Answer::TenSecondsAhead,
                                                  10.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunDetailWindowsTest, AddressIsQueriedWithoutTheBlanksAndTabsAroundIt) {
  const HookedClock clock(true);
  FormInFolder form;
  const char* ip = run::Address(Answer::Good, 0);
  const ServerRows rows({Answer::Good});
  form.WriteList(std::string("  Padded\r\n \t") + ip + "\t  \r\n");
  form->IdSNTP1->SetPort(run::kPort);
  form->Button1Click(nullptr);
  EXPECT_EQ(rows.Asked(), std::vector<int>{1});
  EXPECT_EQ(form->IdSNTP1->Host(), ip);
  EXPECT_EQ(gui_testing::ShownRows(NativeView(*form->lv_serv), 2)[0][1],
            std::string(" \t") + ip + "\t  ")
      << "the row is unchanged";
  EXPECT_TRUE(form->stb_main->PanelText(1).starts_with(kSuccessPrefix));
}

// A reply 300 ms late is taken only if the run set the 10000 ms limit before the query.
TEST(RunDetailWindowsTest, ReceiveTimeoutIsSetBeforeEachQuery) {
  const HookedClock clock(true);
  FormInFolder form;
  const ServerRows rows({Answer::Reject, Answer::Delayed});
  rows.FillList(form);
  form->IdSNTP1->SetReceiveTimeout(1);
  form->Button1Click(nullptr);
  EXPECT_EQ(rows.Asked(), (std::vector<int>{1, 1}));
  EXPECT_TRUE(form->stb_main->PanelText(1).starts_with(kSuccessPrefix));
  EXPECT_EQ(clock.Calls().size(), 1u);
}

// ---- The countdown
// ---------------------------------------------------------------------------------

TEST(CountdownWindowsTest, TickTable) {
  const HookedClock clock(true);
  FormInFolder form;
  const ServerRows rows({Answer::Good});
  rows.FillList(form);
  HWND bar = NativeStatusBar(*form->stb_main);
  const run_cases::Checkpoint* next = std::begin(run_cases::kCountdownCheckpoints);
  for (int tick = 1; tick <= run_cases::kCountdownTicks; ++tick) {
    form->Timer1Timer(nullptr);
    if (next == std::end(run_cases::kCountdownCheckpoints) || tick != next->tick) continue;
    EXPECT_EQ(form->CountdownRemaining(), next->remaining) << "tick " << tick;
    EXPECT_EQ(ShownStatusText(bar, 0), "Rem. sec: " + std::to_string(next->remaining))
        << "tick " << tick;
    EXPECT_EQ(rows.Asked(), std::vector<int>{next->queries}) << "tick " << tick;
    ++next;
  }
  EXPECT_EQ(next, std::end(run_cases::kCountdownCheckpoints));
  EXPECT_EQ(clock.Calls().size(), 2u);
  EXPECT_TRUE(form->Timer1->Enabled());
}

TEST(CountdownWindowsTest, ARaisingAutomaticRunLeavesPanelZeroAtZeroUntilTheNextTick) {
  const HookedClock clock(true);
  FormInFolder form;
  const ServerRows rows({Answer::Raise});
  rows.FillList(form);
  for (int tick = 1; tick <= 3600; ++tick) form->Timer1Timer(nullptr);
  ASSERT_EQ(form->stb_main->PanelText(0), "Rem. sec: 0");
  EXPECT_THROW(form->Timer1Timer(nullptr), EIdSocketError);
  EXPECT_EQ(form->CountdownRemaining(), 3600) << "restarted before the run";
  EXPECT_EQ(ShownStatusText(NativeStatusBar(*form->stb_main), 0), "Rem. sec: 0");
  form->Timer1Timer(nullptr);
  EXPECT_EQ(ShownStatusText(NativeStatusBar(*form->stb_main), 0), "Rem. sec: 3599");
  EXPECT_EQ(rows.Asked(), std::vector<int>{1});
}

// ---- Names: the session resolves from its hosts file alone (run-under-wine.sh) ------------------

TEST(HostNameWindowsTest, AnUnknownNameRaisesHostNotFound) {
  const HookedClock clock(true);
  FormInFolder form;
  form.WriteList("Nowhere\r\nno-such-host.vesperon.test\r\n");
  form->IdSNTP1->SetPort(run::kPort);
  form->stb_main->SetPanelText(1, kBefore);
  try {
    form->Button1Click(nullptr);
    FAIL() << "no error raised";
  } catch (const EIdSocketError& error) {
    EXPECT_EQ(error.LastError(), 11001);
    EXPECT_EQ(error.Message(), "Socket Error # 11001\r\nHost not found.");
  }
  EXPECT_EQ(form->stb_main->PanelText(1), kBefore);
  EXPECT_TRUE(clock.Calls().empty());
  EXPECT_FALSE(::IsWindowVisible(NativePanel(*form->pan_prg)));
}

// The error display shows it as it is: the message already ends in a full stop.
TEST(HostNameWindowsTest, TheErrorDisplayShowsHostNotFoundUnchanged) {
  const gui_testing::MessageBoxWatcher watcher;
  FormInFolder form;
  form.WriteList("Nowhere\r\nno-such-host.vesperon.test\r\n");
  try {
    form->Button1Click(nullptr);
  } catch (const std::exception& error) {
    gui_testing::TestApplication().ShowException(error);
  }
  const auto boxes = watcher.Seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Socket Error # 11001\r\nHost not found.");
}

// A name the hosts file holds is looked up there and the run goes on to the server.
TEST(HostNameWindowsTest, ANameInTheHostsFileIsResolved) {
  const HookedClock clock(true);
  FormInFolder form;
  const ServerRows rows({Answer::Good});  // good.vesperon.test in the session's hosts file
  form.WriteList("By name\r\ngood.vesperon.test\r\n");
  form->IdSNTP1->SetPort(run::kPort);
  form->Button1Click(nullptr);
  EXPECT_EQ(rows.Asked(), std::vector<int>{1});
  EXPECT_TRUE(form->stb_main->PanelText(1).starts_with(kSuccessPrefix));
  EXPECT_EQ(clock.Calls().size(), 1u);
}

}  // namespace
