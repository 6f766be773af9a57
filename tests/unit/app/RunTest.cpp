// The synchronization run over the server list and the hourly countdown, against fake servers
// on loopback addresses. The clock guard turns every clock change into a logged no-op.
#include "ClockGuard.h"
#include "Exceptions.h"
#include "FakeNtpServer.h"
#include "FormFixture.h"
#include "GuiTestSupport.h"
#include "QtNative.h"
#include "RunCases.h"
#include "RunScripts.h"
#include "TimeText.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QTreeView>
#include <QHeaderView>
#include <QRegularExpression>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

using gui_testing::FormInFolder;
using run_cases::Answer;
using run_cases::kBefore;
using run_cases::kSuccessPrefix;
using run_cases::RunCase;
using testing_support::ClockGuardLog;
using testing_support::FakeNtpServer;

// Fake servers on 127.0.0.10, .11, ..., all on one port, which the form's client is given.
class ServerRow {
public:
  ServerRow(const std::vector<Answer>& answers) {
    std::uint16_t port = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      auto server = std::make_unique<FakeNtpServer>("127.0.0." + std::to_string(10 + i), port);
      port = server->Port();
      server->SetScript(run_cases::ScriptFor(answers[i]));
      servers_.push_back(std::move(server));
    }
    // Stays 0 when there are no answers, and FillList then leaves the client's port alone.
    port_ = port;
  }
  std::uint16_t Port() const { return port_; }
  FakeNtpServer& operator[](std::size_t i) const { return *servers_[i]; }
  // The requests each server has seen.
  std::vector<int> Asked() const {
    std::vector<int> asked;
    // Counts are listed in server order, which is list order, so they compare directly with
    // RunCase::asked.
    for (const auto& server : servers_) asked.push_back(static_cast<int>(server->RequestCount()));
    return asked;
  }

  // A row per server in the form's list, the server's address as the row's address line: the
  // list file in the form's folder (the current one), read again.
  void FillList(const FormInFolder& form) const {
    std::string list;
    for (std::size_t i = 0; i < servers_.size(); ++i)
      list += "Server " + std::to_string(i) + "\n" + servers_[i]->Ip() + "\n";
    form.WriteList(list);
    if (port_ != 0) form->IdSNTP1->SetPort(port_);
  }

private:
  std::vector<std::unique_ptr<FakeNtpServer>> servers_;
  std::uint16_t port_ = 0;
};

class RunTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunTest, TriesTheRowsInOrderUntilOneSetsTheClock) {
  const RunCase& c = GetParam();
  ClockGuardLog log;
  // Set before the form exists and before the run. For ClockNotSet, each refused clock change
  // counts as a failed row, so both rows are asked, two sets are logged and panel 1 shows the
  // failure.
  ClockGuardLog::FailNextCalls(c.clockRefused);
  FormInFolder form;
  ServerRow servers(c.rows);
  servers.FillList(form);
  form->stb_main->SetPanelText(1, kBefore);

  // A Raise row ends the run at once with error 10040, so later rows stay unasked. FirstRaises,
  // for example, expects {1, 0}.
  EXPECT_EQ(run_cases::SocketErrorOf([&] { form->Button1Click(nullptr); }), c.raises);
  EXPECT_EQ(servers.Asked(), c.asked);
  run_cases::ExpectPanel1(form->stb_main->PanelText(1), c.panel1);
  // Checks both the form's own flag and the widget itself, because the panel must be hidden
  // however the run ends, including when it throws.
  EXPECT_FALSE(form->pan_prg->Visible());
  EXPECT_FALSE(NativePanel(*form->pan_prg)->isVisibleTo(NativeWindow(*form)));
  EXPECT_EQ(log.Calls().size(), c.clockSets);
  // An empty list makes no query, so the receive timeout is left as it was and is not checked.
  if (!c.rows.empty()) {
    EXPECT_EQ(form->IdSNTP1->ReceiveTimeout(), 10000);
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, RunTest, testing::ValuesIn(run_cases::kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunDetailTest, AddressIsQueriedWithoutTheBlanksAndTabsAroundIt) {
  ClockGuardLog log;
  FormInFolder form;
  FakeNtpServer server("127.0.0.13");
  form->IdSNTP1->SetPort(server.Port());
  // The address line carries blanks and a tab on both sides. Only the queried host is trimmed,
  // while the list cell and Servers() keep the line as it was read.
  form.WriteList("  Padded\n \t127.0.0.13\t  \n");
  form->Button1Click(nullptr);
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(form->IdSNTP1->Host(), "127.0.0.13");
  EXPECT_EQ(form->lv_serv->Cell(0, 1), " \t127.0.0.13\t  ") << "the row is unchanged";
  EXPECT_EQ(form->Servers()[0].address, " \t127.0.0.13\t  ");
  EXPECT_TRUE(form->stb_main->PanelText(1).starts_with(kSuccessPrefix));
}

// A reply 300 ms late is taken only if the run set the 10000 ms limit before the query.
TEST(RunDetailTest, ReceiveTimeoutIsSetBeforeEachQuery) {
  ClockGuardLog log;
  FormInFolder form;
  ServerRow servers({Answer::Reject, Answer::Delayed});
  servers.FillList(form);
  // A 1 ms limit would refuse the 300 ms reply. The Reject row comes first, so the limit must be
  // set again before the second query, not once for the whole run.
  form->IdSNTP1->SetReceiveTimeout(1);
  form->Button1Click(nullptr);
  EXPECT_EQ(servers[1].RequestCount(), 1u);
  EXPECT_TRUE(form->stb_main->PanelText(1).starts_with(kSuccessPrefix));
  EXPECT_EQ(form->IdSNTP1->ReceiveTimeout(), 10000);
  EXPECT_EQ(log.Calls().size(), 1u);
}

TEST(RunDetailTest, SuccessTextIsTheLocalTimeAfterTheClockWasSet) {
  ClockGuardLog log;
  FormInFolder form;
  ServerRow servers({Answer::Good});
  servers.FillList(form);
  const double before = LocalNow();
  form->Button1Click(nullptr);
  const double after = LocalNow();
  const std::string text = form->stb_main->PanelText(1);
  bool matched = false;
  // Every whole second from before to after the run (a handful at most).
  for (double t = before - 1.0 / 86400; t <= after + 1.0 / 86400 && !matched; t += 0.5 / 86400) {
    // Splits the day-fraction time into calendar fields so it can be formatted with the form's
    // regional rules, the same way the run formats its text.
    const SYSTEMTIME st = SplitLocalDateTime(t);
    const CivilDateTime when{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    matched = text == kSuccessPrefix + DateTimeText(form->RegionalText(), when);
  }
  EXPECT_TRUE(matched) << text;
}

TEST(RunDetailTest, LocaleChangeIsReadAgain) {
  ClockGuardLog log;
  FormInFolder form;
  ServerRow servers({Answer::Good});
  servers.FillList(form);
  // After this change the form must read the regional settings again, so de_DE gives 24-hour time
  // with a leading zero on the hour.
  NativeWindow(*form)->setLocale(QLocale(QStringLiteral("de_DE")));  // sends QEvent::LocaleChange
  EXPECT_TRUE(form->RegionalText().hourLeadingZero);
  EXPECT_FALSE(form->RegionalText().twelveHour);
  form->Button1Click(nullptr);
  // German form: dd.mm.yy, then an optional time hh:mm:ss.
  const QRegularExpression german(QStringLiteral(
      "^New synchronized time is: \\d\\d\\.\\d\\d\\.\\d\\d( \\d\\d:\\d\\d:\\d\\d)?$"));
  EXPECT_TRUE(german.match(ToQt(form->stb_main->PanelText(1))).hasMatch())
      << form->stb_main->PanelText(1);

  NativeWindow(*form)->setLocale(QLocale(QStringLiteral("en_US")));
  form->Button1Click(nullptr);
  // US form: m/d/yy, then an optional 12-hour time with AM or PM.
  const QRegularExpression us(QStringLiteral(
      "^New synchronized time is: \\d{1,2}/\\d{1,2}/\\d\\d( \\d{1,2}:\\d\\d:\\d\\d [AP]M)?$"));
  EXPECT_TRUE(us.match(ToQt(form->stb_main->PanelText(1))).hasMatch())
      << form->stb_main->PanelText(1);
}

// The progress panel is shown and painted before the first query, and hidden however the run ends.
class PanelEvents : public QObject {
public:
  std::vector<QEvent::Type> seen;
  // Records only Show, Paint and Hide, in the order they arrive. It returns false so every event
  // still reaches its widget.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show || e->type() == QEvent::Paint || e->type() == QEvent::Hide)
      seen.push_back(e->type());
    return false;
  }
};

class ProgressPanelTest : public testing::TestWithParam<Answer> {};

TEST_P(ProgressPanelTest, ShownPaintedThenHidden) {
  ClockGuardLog log;
  FormInFolder form;
  PanelEvents formEvents;
  QMainWindow* window = NativeWindow(*form);
  window->installEventFilter(&formEvents);
  form->Show();
  // On the screen and painted once: from here on a repaint reaches the screen at once.
  ASSERT_TRUE(gui_testing::WaitUntil([&] {
    // Waits until the window is exposed and has painted once. The filter is removed afterwards, so
    // only the panel's own events are counted from here on.
    return window->windowHandle()->isExposed() &&
           std::count(formEvents.seen.begin(), formEvents.seen.end(), QEvent::Paint) > 0;
  }));
  window->removeEventFilter(&formEvents);
  ServerRow servers({GetParam()});
  servers.FillList(form);
  PanelEvents events, listEvents, headerEvents;
  NativePanel(*form->pan_prg)->installEventFilter(&events);
  NativeView(*form->lv_serv)->viewport()->installEventFilter(&listEvents);
  NativeView(*form->lv_serv)->header()->viewport()->installEventFilter(&headerEvents);
  // A Raise answer throws out of the click. The exception is caught so the panel checks still run
  // on that path.
  try {
    form->Button1Click(nullptr);
  } catch (const EIdSocketError&) {}
  NativePanel(*form->pan_prg)->removeEventFilter(&events);
  // Exactly one show, one paint and one hide: the panel appears, is drawn before the query and is
  // hidden afterwards.
  const std::vector<QEvent::Type> expected{QEvent::Show, QEvent::Paint, QEvent::Hide};
  EXPECT_EQ(events.seen, expected);
  // The controls under a menu that was just closed are painted again too.
  EXPECT_GE(std::count(listEvents.seen.begin(), listEvents.seen.end(), QEvent::Paint), 1);
  EXPECT_GE(std::count(headerEvents.seen.begin(), headerEvents.seen.end(), QEvent::Paint), 1);
  EXPECT_FALSE(form->pan_prg->Visible());
}

// Three outcomes: success, a failed row, and the exception path.
INSTANTIATE_TEST_SUITE_P(Outcomes, ProgressPanelTest,
                         testing::Values(Answer::Good, Answer::Reject, Answer::Raise),
                         [](const auto& info) {
                           return std::string(run_cases::AnswerName(info.param));
                         });

TEST(RunDetailTest, SynchronizeItMenuItemRunsAndLeavesTheCountdownAlone) {
  ClockGuardLog log;
  FormInFolder form;
  ServerRow servers({Answer::Good});
  servers.FillList(form);
  // Five ticks bring the countdown to 3595. The menu-driven run must leave both the countdown and
  // its panel text at that value.
  for (int i = 0; i < 5; ++i) form->Timer1Timer(nullptr);
  NativeAction(*form->Synchronizeit2)->trigger();
  EXPECT_EQ(servers[0].RequestCount(), 1u);
  EXPECT_EQ(form->CountdownRemaining(), 3595);
  EXPECT_EQ(form->stb_main->PanelText(0), "Rem. sec: 3595");
  EXPECT_TRUE(form->Timer1->Enabled());
}

TEST(RunDetailTest, IconMenuSynchronizeItemRunsLikeTheMenuBarItem) {
  ClockGuardLog log;
  FormInFolder form;
  ServerRow servers({Answer::Good});
  servers.FillList(form);
  NativeAction(*form->Synchronize1)->trigger();
  EXPECT_EQ(servers[0].RequestCount(), 1u);
  EXPECT_EQ(log.Calls().size(), 1u);
  // No ticks have passed, so 3600 is the starting value; the icon-menu run does not change it
  // either.
  EXPECT_EQ(form->CountdownRemaining(), 3600);
}

// ---- The countdown
// ---------------------------------------------------------------------------------

TEST(CountdownTest, TickTable) {
  ClockGuardLog log;
  FormInFolder form;
  ServerRow servers({Answer::Good});
  servers.FillList(form);
  // Walks the checkpoint table in step with the ticks, so the table must be sorted by tick. The
  // final check proves that every checkpoint was reached.
  const run_cases::Checkpoint* next = std::begin(run_cases::kCountdownCheckpoints);
  for (int tick = 1; tick <= run_cases::kCountdownTicks; ++tick) {
    form->Timer1Timer(nullptr);
    // Only ticks listed in the table are checked. For example, tick 3600 reaches 0 with no query,
    // and tick 3601 restarts at 3600 and asks the server once.
    if (next == std::end(run_cases::kCountdownCheckpoints) || tick != next->tick) continue;
    EXPECT_EQ(form->CountdownRemaining(), next->remaining) << "tick " << tick;
    EXPECT_EQ(form->stb_main->PanelText(0), "Rem. sec: " + std::to_string(next->remaining))
        << "tick " << tick;
    EXPECT_EQ(servers.Asked(), std::vector<int>{next->queries}) << "tick " << tick;
    ++next;
  }
  EXPECT_EQ(next, std::end(run_cases::kCountdownCheckpoints));
  EXPECT_TRUE(form->Timer1->Enabled());
  EXPECT_FALSE(NativePanel(*form->pan_prg)->isVisibleTo(NativeWindow(*form)));
}

TEST(CountdownTest, ARaisingAutomaticRunLeavesPanelZeroAtZeroUntilTheNextTick) {
  ClockGuardLog log;
  FormInFolder form;
  ServerRow servers({Answer::Raise});
  servers.FillList(form);
  for (int tick = 1; tick <= 3600; ++tick) form->Timer1Timer(nullptr);
  ASSERT_EQ(form->stb_main->PanelText(0), "Rem. sec: 0");
  // The tick that restarts the countdown also runs the synchronization, which throws. The
  // countdown has already been reset to 3600, but panel 0 still shows the 0 from the tick before.
  EXPECT_THROW(form->Timer1Timer(nullptr), EIdSocketError);
  EXPECT_EQ(form->CountdownRemaining(), 3600) << "restarted before the run";
  EXPECT_EQ(form->stb_main->PanelText(0), "Rem. sec: 0");
  EXPECT_TRUE(form->Timer1->Enabled());
  // The next tick counts on from the restart, so the panel catches up to 3599 without querying
  // again.
  form->Timer1Timer(nullptr);
  EXPECT_EQ(form->stb_main->PanelText(0), "Rem. sec: 3599");
  EXPECT_EQ(servers[0].RequestCount(), 1u);
}

// No log is created because an empty list never sets the clock. After 3601 ticks the countdown has
// restarted, and panel 1 keeps the text the test put there.
TEST(CountdownTest, EmptyListRunOnTheTickChangesOnlyTheCountdown) {
  FormInFolder form;
  form->stb_main->SetPanelText(1, kBefore);
  for (int tick = 1; tick <= 3601; ++tick) form->Timer1Timer(nullptr);
  EXPECT_EQ(form->CountdownRemaining(), 3600);
  EXPECT_EQ(form->stb_main->PanelText(0), "Rem. sec: 3600");
  EXPECT_EQ(form->stb_main->PanelText(1), kBefore);
}

}  // namespace
