// The icon while the application is terminating. A program of its own, since termination cannot
// be undone within a process.
#include "TrayTestSupport.h"

#include "Application.h"
#include "mirel_tasktools.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tray_test {
namespace {

class TerminatingTest : public TrayTest, public ::testing::WithParamInterface<NotificationArea> {};

TEST_P(TerminatingTest, ARightPressShowsNoMenuAndNoMessage) {
  OverrideNotificationArea(GetParam());
  Install();
  Application->Terminate();
  ASSERT_TRUE(Application->Terminated());
  TMenuItem* open = form->pop_task->Items(0);
  open->SetEnabled(false);

  ModalWatch watch;
  Activate(QSystemTrayIcon::Context);
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->menu->isVisible());
  EXPECT_EQ(watch.seen, 0);
  EXPECT_FALSE(Recorded(WM_TASKICON, 1, WM_RBUTTONDOWN)) << "the abort leaves before passing on";
  EXPECT_FALSE(open->Enabled()) << "the popup handler stopped at once";

  emit form->menu->aboutToShow();  // a host that draws the menu itself: nothing escapes
  EXPECT_FALSE(open->Enabled());
  EXPECT_EQ(watch.seen, 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, TerminatingTest,
                         ::testing::Values(NotificationArea::XEmbed,
                                           NotificationArea::StatusNotifier),
                         [](const auto& info) {
                           return info.param == NotificationArea::XEmbed ? "XEmbed"
                                                                         : "StatusNotifier";
                         });

}  // namespace
}  // namespace tray_test
