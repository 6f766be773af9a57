// The timer component: ticks while enabled, and the refusal of a timer by the system.
#include "Exceptions.h"
#include "GuiTestSupport.h"
#include "Timer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

class Counter : public TObject {
public:
  int ticks = 0;
  void Tick(TObject*) { ++ticks; }
};

TEST(TimerTest, DefaultsToOneSecondAndDisabled) {
  gui_testing::TestApplication();
  TTimer timer;
  EXPECT_EQ(timer.Interval(), 1000);
  EXPECT_FALSE(timer.Enabled());
}

TEST(TimerTest, TicksWhileEnabled) {
  gui_testing::TestApplication();
  Counter counter;
  TTimer timer;
  timer.SetInterval(5);
  timer.OnTimer = TNotifyEvent(&counter, &Counter::Tick);
  timer.SetEnabled(true);
  EXPECT_TRUE(gui_testing::WaitUntil([&] { return counter.ticks >= 3; }));
  timer.SetEnabled(false);
  const int stopped = counter.ticks;
  gui_testing::ProcessPendingEvents();
  EXPECT_EQ(counter.ticks, stopped);
}

// A thread without an event loop has no timers to give: enabling raises, and the timer stays
// disabled.
TEST(TimerTest, RefusedTimerRaisesOutOfResources) {
  gui_testing::TestApplication();
  std::string message;
  bool stayedDisabled = false;
  std::thread worker([&] {
    Counter counter;
    TTimer timer;
    timer.OnTimer = TNotifyEvent(&counter, &Counter::Tick);
    try {
      timer.SetEnabled(true);
    } catch (const EOutOfResources& error) {
      message = error.Message();
    }
    stayedDisabled = !timer.Enabled();
  });
  worker.join();
  EXPECT_EQ(message, "Not enough timers available");
  EXPECT_TRUE(stayedDisabled);
}

}  // namespace
