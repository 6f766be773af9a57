// SIGTERM, SIGINT and SIGHUP: the event loop, not the signal handler, closes the main window,
// and the accepted close ends the loop as "Exit" does.
#include "Exceptions.h"
#include "GuiTestSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using gui_testing::TestApplication;

struct SignalCase {
  int number;
  const char* name;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminationSignalTest : public testing::TestWithParam<SignalCase> {};

// A signal the application does not handle would end the test process or be lost: this fails
// the test first, with the reason.
void AssertHandled(int number) {
  struct sigaction current {};
  ASSERT_EQ(::sigaction(number, nullptr, &current), 0);
  ASSERT_NE(current.sa_handler, SIG_DFL) << "no handler: the signal would end the test process";
  ASSERT_NE(current.sa_handler, SIG_IGN)
      << "ignored: the test's starter ignores it, and the application keeps it so (run under "
         "ctest, which starts tests with every signal at its default)";
}

TEST_P(TerminationSignalTest, ClosesTheMainFormFromTheLoopAndEndsIt) {
  TApplication& app = TestApplication();
  ASSERT_NO_FATAL_FAILURE(AssertHandled(GetParam().number));
  gui_testing::BareForm form;
  app.SetMainForm(&form);
  form.Show();
  int closesInsideRaise = -1;
  bool raised = false;
  QTimer::singleShot(0, [&] {
    raised = std::raise(GetParam().number) == 0;
    closesInsideRaise = form.Closes();
  });
  // Ends the loop if the signal does not, so that a failure cannot hang the test.
  QTimer fallback;
  fallback.setSingleShot(true);
  QObject::connect(&fallback, &QTimer::timeout, [&] { QApplication::exit(1); });
  fallback.start(30000);  // generous: the first box of a process is slow on a loaded machine
  // exec() rather than Run(): Run() returns at once once a loop has been terminated.
  const int exitCode = QApplication::exec();
  app.SetMainForm(nullptr);
  EXPECT_TRUE(raised);
  EXPECT_EQ(closesInsideRaise, 0) << "the handler itself closed nothing";
  EXPECT_EQ(form.Closes(), 1);
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(exitCode, 0) << "the loop was ended by the close, not by the fallback";
  EXPECT_TRUE(app.Terminated());
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         testing::Values(SignalCase{SIGTERM, "SIGTERM"},
                                         SignalCase{SIGINT, "SIGINT"},
                                         SignalCase{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Before the main window exists, start-up may be showing an error box in a loop of its own.
TEST(TerminationSignalBeforeTheMainFormTest, TheErrorBoxGoesAndTheApplicationIsTerminated) {
  TApplication& app = TestApplication();
  ASSERT_EQ(app.MainForm(), nullptr);
  ASSERT_NO_FATAL_FAILURE(AssertHandled(SIGTERM));
  QTimer::singleShot(0, [] { std::raise(SIGTERM); });
  bool boxStayed = false;
  QTimer fallback;
  fallback.setSingleShot(true);
  QObject::connect(&fallback, &QTimer::timeout, [&] {
    boxStayed = true;
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  fallback.start(30000);  // generous: the first box of a process is slow on a loaded machine
  // Returns when the box has gone.
  app.ShowException(
      Exception("Cannot open file \"/x/ntpservlist.ini\". No such file or directory"));
  EXPECT_FALSE(boxStayed);
  EXPECT_TRUE(app.Terminated());
}

}  // namespace
