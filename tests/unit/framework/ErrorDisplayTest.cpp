// The default error display: the box it shows, EAbort, and exceptions that leave event handlers.
// The "." rule it applies is in TitleTest.cpp, beside the title rule.
#include "Exceptions.h"
#include "GuiTestSupport.h"
#include "Timer.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using gui_testing::MessageBoxWatcher;
using gui_testing::TestApplication;

// The message ends without a period and the box shows one added: "...directory" becomes
// "...directory.". The box has the application's title, a critical icon, a single OK button and
// application modality.
TEST(ErrorDisplayTest, ShowsACriticalBoxWithTheTitleAndOneOkButton) {
  TApplication& app = TestApplication();
  MessageBoxWatcher watcher;
  app.ShowException(
      Exception("Cannot open file \"/x/ntpservlist.ini\". No such file or directory"));
  ASSERT_EQ(watcher.Seen().size(), 1u);
  const auto& box = watcher.Seen()[0];
  EXPECT_EQ(box.title, app.Title());
  EXPECT_EQ(box.text, "Cannot open file \"/x/ntpservlist.ini\". No such file or directory.");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  ASSERT_EQ(box.buttons.size(), 1u);
  EXPECT_EQ(box.buttons[0], "OK");
  EXPECT_TRUE(box.applicationModal);
}

// An empty message stays empty, with no period added.
TEST(ErrorDisplayTest, EmptyMessageGivesAnEmptyBox) {
  MessageBoxWatcher watcher;
  TestApplication().ShowException(Exception(""));
  ASSERT_EQ(watcher.Seen().size(), 1u);
  EXPECT_TRUE(watcher.Seen()[0].text.empty());
}

TEST(ErrorDisplayTest, AbortShowsNothing) {
  MessageBoxWatcher watcher;
  TestApplication().ShowException(EAbort());
  // Due events are handled before the check, so a box shown through the loop would already have
  // been recorded. The empty list therefore means that no box was shown, not that one is still
  // pending.
  gui_testing::ProcessPendingEvents();
  EXPECT_TRUE(watcher.Seen().empty());
}

// The grab must be gone when ShowException returns, whether a box was shown or, for EAbort, not.
TEST(ErrorDisplayTest, ReleasesAMouseGrabFirst) {
  TestApplication();
  QWidget grabber;
  grabber.show();
  grabber.grabMouse();
  ASSERT_EQ(QWidget::mouseGrabber(), &grabber);
  MessageBoxWatcher watcher;
  TestApplication().ShowException(Exception("grabbed"));
  EXPECT_EQ(watcher.Seen().size(), 1u);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  // Also for an abort, which shows nothing.
  grabber.grabMouse();
  TestApplication().ShowException(EAbort());
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(ErrorDisplayTest, TitleComesFromTheTestExecutable) {
  // The title is checked against the test binary's name.
  EXPECT_EQ(TestApplication().Title(), "framework_tests");
}

// A handler that raises, run from the event loop: the box shows, and the loop goes on.
class Raiser : public TObject {
public:
  int ticks = 0;
  bool abort = false;
  void Tick(TObject*) {
    // The count rises before the throw, so the first message is "Tick 1". abort switches the throw
    // to EAbort.
    ++ticks;
    if (abort) throw EAbort();
    throw Exception("Tick " + std::to_string(ticks));
  }
};

TEST(ErrorDisplayTest, AnExceptionLeavingATimerTickIsShownAndTheLoopGoesOn) {
  TestApplication();
  MessageBoxWatcher watcher;
  Raiser raiser;
  TTimer timer;
  timer.SetInterval(1);
  timer.OnTimer = TNotifyEvent(&raiser, &Raiser::Tick);
  timer.SetEnabled(true);
  // A second box can only come from a later tick, so it proves that the loop kept running after
  // the first exception. The watcher closes each box, which lets the next tick fire.
  ASSERT_TRUE(gui_testing::WaitUntil([&] { return watcher.Seen().size() >= 2; }));
  timer.SetEnabled(false);
  EXPECT_EQ(watcher.Seen()[0].text, "Tick 1.");
  EXPECT_EQ(watcher.Seen()[0].title, TestApplication().Title());
}

TEST(ErrorDisplayTest, AnAbortLeavingATimerTickIsSilent) {
  TestApplication();
  MessageBoxWatcher watcher;
  Raiser raiser;
  raiser.abort = true;
  TTimer timer;
  timer.SetInterval(1);
  timer.OnTimer = TNotifyEvent(&raiser, &Raiser::Tick);
  timer.SetEnabled(true);
  // Three ticks with no box show that EAbort is silent and that the timer keeps firing after it.
  ASSERT_TRUE(gui_testing::WaitUntil([&] { return raiser.ticks >= 3; }));
  timer.SetEnabled(false);
  EXPECT_TRUE(watcher.Seen().empty());
}

}  // namespace
